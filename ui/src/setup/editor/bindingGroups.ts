// The built-in controls the editor binds, by section, in the order of the setup's wire form.

export interface BindingRow {
  readonly id: string;
  readonly label: string;
}

export interface BindingGroup {
  readonly name: string;
  readonly title: string;
  readonly rows: readonly BindingRow[];
}

const levels = (base: string): BindingRow[] => [
  ...['100', '75', '50', '25'].map((n) => ({ id: `${base}.${n}`, label: `${n}%` })),
  { id: `${base}.off`, label: 'OFF' },
];

const positions = (base: string): BindingRow[] => [
  ...[1, 2, 3, 4].map((n) => ({ id: `${base}.${n}`, label: `POSITION ${n}` })),
  { id: `${base}.off`, label: 'OFF' },
];

export const BINDING_GROUPS: readonly BindingGroup[] = [
  {
    name: 'Motion',
    title: 'MOTION',
    rows: [
      { id: 'motion.forward', label: 'FORWARD' },
      { id: 'motion.reverse', label: 'REVERSE' },
      { id: 'motion.left', label: 'TURN LEFT' },
      { id: 'motion.right', label: 'TURN RIGHT' },
      { id: 'motion.brake', label: 'BRAKE' },
    ],
  },
  {
    name: 'Servo',
    title: 'SERVO',
    rows: [
      { id: 'servo.position_1', label: 'POSITION 01' },
      { id: 'servo.position_2', label: 'POSITION 02' },
      { id: 'servo.angle', label: 'ANGLE / SLIDER' },
    ],
  },
  { name: 'Low beam', title: 'LOW BEAM', rows: levels('headlight_1') },
  { name: 'High beam', title: 'HIGH BEAM', rows: levels('headlight_2') },
  { name: 'LED strip 1', title: 'LED STRIP 1', rows: positions('auxlight_1') },
  { name: 'LED strip 2', title: 'LED STRIP 2', rows: positions('auxlight_2') },
];
