// The recorded plan of the technopark: eight districts, seven roads, 22 registered structures and
// the assigned Skerrit's position. Coordinates are site metres: x grows east (0 to 200), y grows
// south (0 to 400), north up. Everything here is built into the console.

export const SITE_WIDTH = 200;
export const SITE_HEIGHT = 400;

export type SiteStatus = 'operational' | 'limited' | 'maintenance' | 'restricted';

export interface SitePoint {
  x: number;
  y: number;
}

export interface District {
  id: string;
  code: string;
  name: string;
  role: string;
  description: string;
  /** Outline as SVG path data in site metres (M, L, H, V and Z). */
  path: string;
  label: SitePoint;
  focus: SitePoint & { zoom: number };
  status: SiteStatus;
  areaLabel: string;
  /** Where the district's crop of the site picture is taken (CSS background position). */
  imagePosition: string;
}

export type RoadKind = 'primary' | 'secondary' | 'ring';

export interface Road {
  id: string;
  name: string;
  path: string;
  kind: RoadKind;
  label?: SitePoint & { rotation: number };
}

export type StructureShape = 'block' | 'court' | 'arena' | 'greenhouse' | 'gate';
export type StructureAccess = 'public' | 'staff' | 'restricted' | 'residents';

export interface StructureTelemetry {
  power: string;
  climate: string;
  network: string;
  /** "14 IULIUS 3148 // 21:46" */
  recordedAt: string;
}

export interface Structure {
  id: string;
  code: string;
  districtId: string;
  name: string;
  category: string;
  description: string;
  /** Nominal plan rectangle (replaced by the Skerrit-scale marker rectangle at load). */
  x: number;
  y: number;
  width: number;
  height: number;
  shape: StructureShape;
  status: SiteStatus;
  access: StructureAccess;
  address: string;
  functions: readonly [string, string, string];
  imagePosition: string;
  robotIds: readonly string[];
  telemetry: StructureTelemetry;
}

export type MarkerStatus = 'active' | 'idle' | 'offline';

export interface SkerritMarker {
  id: string;
  label: string;
  x: number;
  y: number;
  /** Degrees, clockwise from north. */
  heading: number;
  status: MarkerStatus;
  buildingId: string;
}

export const STATUS_TEXT: Record<SiteStatus, string> = {
  operational: 'OPERATIONAL',
  limited: 'LIMITED PROGRAMME',
  maintenance: 'MAINTENANCE',
  restricted: 'RESTRICTED',
};

export const DISTRICTS: readonly District[] = [
  {
    id: 'capitolina',
    code: 'D-01',
    name: 'REGIO CAPITOLINA',
    role: 'CIVIC AND GOVERNMENT CORE',
    description:
      'The central civic district containing the Senate, Custodia command, Forum, and principal public squares.',
    path: 'M76 144 H124 L144 165 V226 L124 250 H76 L56 226 V166 Z',
    label: { x: 100, y: 240 },
    focus: { x: 100, y: 199, zoom: 1.72 },
    status: 'operational',
    areaLabel: '0.91 HA',
    imagePosition: '52% 34%',
  },
  {
    id: 'colossealis',
    code: 'D-02',
    name: 'REGIO COLOSSEALIS',
    role: 'ARENA AND PUBLIC EVENTS',
    description:
      'The event quarter west of the Forum, built around the arena and the hangar that stages its shows.',
    path: 'M6 162 H49 L53 167 V250 H6 Z',
    label: { x: 29, y: 245 },
    focus: { x: 29, y: 206, zoom: 1.64 },
    status: 'limited',
    areaLabel: '0.82 HA',
    imagePosition: '14% 51%',
  },
  {
    id: 'minervalis',
    code: 'D-03',
    name: 'REGIO MINERVALIS',
    role: 'INDUSTRY AND LOGISTICS',
    description:
      'The northern works district: the Skerrit atelier, fabrication halls and the depot that supplies the park.',
    path: 'M6 6 H96 V142 H76 L62 150 H6 Z',
    label: { x: 40, y: 144 },
    focus: { x: 51, y: 76, zoom: 1.46 },
    status: 'operational',
    areaLabel: '1.31 HA',
    imagePosition: '26% 19%',
  },
  {
    id: 'cereris',
    code: 'D-04',
    name: 'REGIO CERERIS',
    role: 'AGRICULTURE AND WATER',
    description:
      'Greenhouses, water preparation and the feed laboratory that keep the park’s planting and animals supplied.',
    path: 'M104 6 H194 V150 H138 L124 142 H104 Z',
    label: { x: 160, y: 144 },
    focus: { x: 149, y: 76, zoom: 1.48 },
    status: 'maintenance',
    areaLabel: '1.24 HA',
    imagePosition: '75% 19%',
  },
  {
    id: 'modesta',
    code: 'D-05',
    name: 'REGIO MODESTA',
    role: 'PRESTIGE RESIDENTIAL',
    description:
      'A quiet walled quarter of courtyard houses east of the Forum, closed to through traffic.',
    path: 'M151 162 H194 V250 H147 V167 Z',
    label: { x: 171, y: 245 },
    focus: { x: 171, y: 206, zoom: 1.94 },
    status: 'restricted',
    areaLabel: '0.54 HA',
    imagePosition: '86% 51%',
  },
  {
    id: 'insularis',
    code: 'D-06',
    name: 'REGIO INSULARIS',
    role: 'WORKING RESIDENTIAL',
    description:
      'Apartment blocks, workshops and the commons where most of the park’s staff live and eat.',
    path: 'M6 256 H96 V348 H6 Z',
    label: { x: 51, y: 343 },
    focus: { x: 51, y: 302, zoom: 1.4 },
    status: 'operational',
    areaLabel: '1.62 HA',
    imagePosition: '26% 75%',
  },
  {
    id: 'portalis',
    code: 'D-07',
    name: 'REGIO PORTALIS',
    role: 'ARRIVAL AND ACCESS',
    description:
      'The southern edge of the park: the gate, visitor reception and the hub where every journey begins.',
    path: 'M6 354 H194 V394 H6 Z',
    label: { x: 60, y: 390 },
    focus: { x: 100, y: 374, zoom: 1.72 },
    status: 'operational',
    areaLabel: '0.84 HA',
    imagePosition: '50% 94%',
  },
  {
    id: 'ingeniosa',
    code: 'D-08',
    name: 'REGIO INGENIOSA',
    role: 'MIXED RESIDENTIAL',
    description:
      'Family homes beside garages and makers’ courts, where residents build and mend their own machines.',
    path: 'M104 256 H194 V348 H104 Z',
    label: { x: 149, y: 343 },
    focus: { x: 149, y: 302, zoom: 1.55 },
    status: 'operational',
    areaLabel: '0.72 HA',
    imagePosition: '75% 75%',
  },
];

export const ROADS: readonly Road[] = [
  {
    id: 'via-principalis',
    name: 'VIA PRINCIPALIS',
    path: 'M100 0 C98 54 103 105 100 145 M100 256 C98 294 99 326 101 350',
    kind: 'primary',
    label: { x: 96, y: 110, rotation: -90 },
  },
  {
    id: 'decumanus',
    name: 'VIA DECUMANA',
    path: 'M0 157 C40 155 70 159 100 157 C130 155 160 159 200 157',
    kind: 'primary',
    label: { x: 26, y: 154, rotation: 0 },
  },
  {
    id: 'forum-ring',
    name: 'FORUM RING',
    path: 'M100 167 A28 32 0 1 1 99.99 167 Z',
    kind: 'ring',
  },
  {
    id: 'via-minervae',
    name: 'VIA MINERVAE',
    path: 'M6 47 C30 45 62 49 100 46',
    kind: 'secondary',
    label: { x: 62, y: 44, rotation: 0 },
  },
  {
    id: 'via-cereris',
    name: 'VIA CERERIS',
    path: 'M100 88 C128 90 160 86 194 89',
    kind: 'secondary',
    label: { x: 150, y: 85, rotation: 0 },
  },
  {
    id: 'via-insularis',
    name: 'VIA INSULARIS',
    path: 'M100 300 C72 302 40 298 6 301',
    kind: 'secondary',
    label: { x: 36, y: 296, rotation: 0 },
  },
  {
    id: 'via-porta',
    name: 'VIA PORTA',
    path: 'M101 351 L101 400',
    kind: 'primary',
    label: { x: 105, y: 386, rotation: -90 },
  },
];

const RECORDED_AT = (time: string) => `14 IULIUS 3148 // ${time}`;

export const STRUCTURES: readonly Structure[] = [
  {
    id: 'senate-house',
    code: 'BLD-C01',
    districtId: 'capitolina',
    name: 'SENATE HOUSE',
    category: 'CIVIC ASSEMBLY',
    description: 'The assembly hall of the park council around its open inner court.',
    x: 88,
    y: 189,
    width: 24,
    height: 13,
    shape: 'court',
    status: 'operational',
    access: 'public',
    address: 'Forum Principalis 01',
    functions: ['Council sessions', 'Public records', 'Ceremonial court'],
    imagePosition: '50% 49%',
    robotIds: [],
    telemetry: {
      power: 'CIVIC GRID / 71%',
      climate: '22.4°C / 41%',
      network: 'FORUM BACKBONE / LIVE',
      recordedAt: RECORDED_AT('21:44'),
    },
  },
  {
    id: 'custodia-command',
    code: 'BLD-C02',
    districtId: 'capitolina',
    name: 'CUSTODIA COMMAND',
    category: 'SECURITY COMMAND',
    description: 'The watch post that coordinates patrols, gates and Skerrit escorts.',
    x: 72,
    y: 211,
    width: 21,
    height: 13,
    shape: 'block',
    status: 'restricted',
    access: 'restricted',
    address: 'Forum Principalis 04',
    functions: ['Patrol dispatch', 'Gate oversight', 'Incident room'],
    imagePosition: '41% 54%',
    robotIds: ['SKR-1851'],
    telemetry: {
      power: 'SECURE FEED / 100%',
      climate: '20.9°C / 38%',
      network: 'CUSTODIA LINK / ENCRYPTED',
      recordedAt: RECORDED_AT('21:46'),
    },
  },
  {
    id: 'forum-hall',
    code: 'BLD-C03',
    districtId: 'capitolina',
    name: 'FORUM HALL',
    category: 'PUBLIC HALL',
    description: 'A covered market and meeting hall on the south side of the Forum.',
    x: 108,
    y: 212,
    width: 22,
    height: 14,
    shape: 'block',
    status: 'operational',
    access: 'public',
    address: 'Forum Principalis 09',
    functions: ['Market days', 'Exhibitions', 'Citizen desk'],
    imagePosition: '60% 55%',
    robotIds: [],
    telemetry: {
      power: 'CIVIC GRID / 64%',
      climate: '23.8°C / 47%',
      network: 'FORUM BACKBONE / LIVE',
      recordedAt: RECORDED_AT('21:41'),
    },
  },
  {
    id: 'colosseum-arena',
    code: 'BLD-K01',
    districtId: 'colossealis',
    name: 'COLOSSEUM ARENA',
    category: 'EVENT ARENA',
    description: 'The oval arena where Skerrit trials and public shows are held.',
    x: 12,
    y: 176,
    width: 30,
    height: 26,
    shape: 'arena',
    status: 'limited',
    access: 'public',
    address: 'Via Decumana 3',
    functions: ['Skerrit trials', 'Public shows', 'Crowd staging'],
    imagePosition: '13% 47%',
    robotIds: [],
    telemetry: {
      power: 'EVENT FEED / 38%',
      climate: '24.6°C / 52%',
      network: 'ARENA MESH / REDUCED',
      recordedAt: RECORDED_AT('21:39'),
    },
  },
  {
    id: 'event-hangar',
    code: 'BLD-K02',
    districtId: 'colossealis',
    name: 'EVENT HANGAR',
    category: 'STAGING HANGAR',
    description: 'The hangar that stores stages, lighting rigs and show equipment.',
    x: 14,
    y: 222,
    width: 26,
    height: 16,
    shape: 'block',
    status: 'maintenance',
    access: 'staff',
    address: 'Via Decumana 11',
    functions: ['Stage storage', 'Rig assembly', 'Loading bay'],
    imagePosition: '13% 57%',
    robotIds: [],
    telemetry: {
      power: 'EVENT FEED / 12%',
      climate: '19.2°C / 58%',
      network: 'ARENA MESH / OFFLINE',
      recordedAt: RECORDED_AT('20:58'),
    },
  },
  {
    id: 'skerrit-atelier',
    code: 'BLD-M01',
    districtId: 'minervalis',
    name: 'SKERRIT ATELIER',
    category: 'ROBOTICS WORKSHOP',
    description: 'The workshop that fits upgrades, services platforms and inspects warranty work.',
    x: 19,
    y: 53,
    width: 31,
    height: 18,
    shape: 'block',
    status: 'operational',
    access: 'staff',
    address: 'Via Minervae 14',
    functions: ['Upgrade installation', 'Platform service', 'Warranty inspection'],
    imagePosition: '29% 35%',
    robotIds: ['SKR-1851'],
    telemetry: {
      power: 'WORKSHOP BUS / 96%',
      climate: '26.7°C / 46%',
      network: 'ATELIER MESH / LIVE',
      recordedAt: RECORDED_AT('21:46'),
    },
  },
  {
    id: 'fabrication-hall',
    code: 'BLD-M02',
    districtId: 'minervalis',
    name: 'FABRICATION HALL',
    category: 'PRINT AND MACHINE SHOP',
    description: 'Printers and mills that make body shells, brackets and spare parts.',
    x: 58,
    y: 20,
    width: 30,
    height: 20,
    shape: 'block',
    status: 'operational',
    access: 'staff',
    address: 'Via Minervae 22',
    functions: ['Shell printing', 'Machining', 'Spare parts'],
    imagePosition: '37% 8%',
    robotIds: [],
    telemetry: {
      power: 'INDUSTRIAL BUS / 83%',
      climate: '28.1°C / 35%',
      network: 'ATELIER MESH / LIVE',
      recordedAt: RECORDED_AT('21:45'),
    },
  },
  {
    id: 'logistics-depot',
    code: 'BLD-M03',
    districtId: 'minervalis',
    name: 'LOGISTICS DEPOT',
    category: 'DEPOT',
    description: 'The store and loading yard from which supplies leave for every district.',
    x: 20,
    y: 100,
    width: 34,
    height: 22,
    shape: 'block',
    status: 'operational',
    access: 'staff',
    address: 'Via Minervae 40',
    functions: ['Inbound goods', 'Parts store', 'Route loading'],
    imagePosition: '19% 28%',
    robotIds: [],
    telemetry: {
      power: 'INDUSTRIAL BUS / 58%',
      climate: '17.5°C / 49%',
      network: 'DEPOT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:43'),
    },
  },
  {
    id: 'greenhouse-alpha',
    code: 'BLD-R01',
    districtId: 'cereris',
    name: 'GREENHOUSE ALPHA',
    category: 'GREENHOUSE',
    description: 'The long glasshouse that raises seedlings for every planted square of the park.',
    x: 116,
    y: 20,
    width: 36,
    height: 14,
    shape: 'greenhouse',
    status: 'operational',
    access: 'staff',
    address: 'Via Cereris 3',
    functions: ['Seedling beds', 'Irrigation trials', 'Harvest sorting'],
    imagePosition: '67% 7%',
    robotIds: [],
    telemetry: {
      power: 'AGRI GRID / 67%',
      climate: '29.3°C / 78%',
      network: 'FIELD MESH / LIVE',
      recordedAt: RECORDED_AT('21:40'),
    },
  },
  {
    id: 'water-preparation',
    code: 'BLD-R02',
    districtId: 'cereris',
    name: 'WATER PREPARATION',
    category: 'WATER WORKS',
    description: 'Filters and tanks that clean rainwater for irrigation and the fountains.',
    x: 160,
    y: 56,
    width: 22,
    height: 22,
    shape: 'block',
    status: 'maintenance',
    access: 'staff',
    address: 'Via Cereris 18',
    functions: ['Filtration', 'Storage tanks', 'Pump control'],
    imagePosition: '86% 17%',
    robotIds: [],
    telemetry: {
      power: 'AGRI GRID / 21%',
      climate: '16.8°C / 88%',
      network: 'FIELD MESH / DEGRADED',
      recordedAt: RECORDED_AT('21:12'),
    },
  },
  {
    id: 'feed-laboratory',
    code: 'BLD-R03',
    districtId: 'cereris',
    name: 'FEED LABORATORY',
    category: 'LABORATORY',
    description: 'Mixes and tests the feed for the park’s animals and soil cultures.',
    x: 120,
    y: 104,
    width: 26,
    height: 16,
    shape: 'block',
    status: 'operational',
    access: 'staff',
    address: 'Campus Cereris 27',
    functions: ['Feed mixing', 'Soil tests', 'Sample archive'],
    imagePosition: '67% 28%',
    robotIds: [],
    telemetry: {
      power: 'AGRI GRID / 49%',
      climate: '21.0°C / 44%',
      network: 'FIELD MESH / LIVE',
      recordedAt: RECORDED_AT('21:38'),
    },
  },
  {
    id: 'domus-aurelia',
    code: 'BLD-D01',
    districtId: 'modesta',
    name: 'DOMUS AURELIA',
    category: 'RESIDENCE',
    description: 'A private courtyard residence behind a closed garden wall.',
    x: 156,
    y: 172,
    width: 28,
    height: 20,
    shape: 'court',
    status: 'restricted',
    access: 'residents',
    address: 'Clivus Aurelius 1',
    functions: ['Private residence', 'Walled garden', 'Guest wing'],
    imagePosition: '85% 46%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 33%',
      climate: '22.0°C / 45%',
      network: 'PRIVATE LINK / SEALED',
      recordedAt: RECORDED_AT('21:30'),
    },
  },
  {
    id: 'quiet-court',
    code: 'BLD-D02',
    districtId: 'modesta',
    name: 'QUIET COURT',
    category: 'RESIDENTIAL COURT',
    description: 'Four houses around a shaded court where deliveries come only by Skerrit.',
    x: 158,
    y: 214,
    width: 24,
    height: 22,
    shape: 'court',
    status: 'operational',
    access: 'residents',
    address: 'Clivus Aurelius 6',
    functions: ['Residences', 'Shaded court', 'Delivery lockers'],
    imagePosition: '85% 56%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 41%',
      climate: '21.4°C / 50%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:42'),
    },
  },
  {
    id: 'insula-workers',
    code: 'BLD-I01',
    districtId: 'insularis',
    name: 'WORKERS INSULA',
    category: 'APARTMENT BLOCK',
    description: 'A five-storey apartment block for park staff around a communal yard.',
    x: 16,
    y: 266,
    width: 30,
    height: 24,
    shape: 'court',
    status: 'operational',
    access: 'residents',
    address: 'Via Insularis 5',
    functions: ['Staff housing', 'Communal yard', 'Bicycle store'],
    imagePosition: '16% 70%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 74%',
      climate: '23.1°C / 52%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:44'),
    },
  },
  {
    id: 'mechanics-yard',
    code: 'BLD-I02',
    districtId: 'insularis',
    name: 'MECHANICS YARD',
    category: 'REPAIR YARD',
    description: 'An open yard where park vehicles and carts are repaired.',
    x: 56,
    y: 270,
    width: 28,
    height: 18,
    shape: 'block',
    status: 'operational',
    access: 'staff',
    address: 'Via Insularis 12',
    functions: ['Vehicle repair', 'Tyre store', 'Wash bay'],
    imagePosition: '35% 70%',
    robotIds: [],
    telemetry: {
      power: 'INDUSTRIAL BUS / 45%',
      climate: '24.2°C / 40%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:36'),
    },
  },
  {
    id: 'service-commons',
    code: 'BLD-I03',
    districtId: 'insularis',
    name: 'SERVICE COMMONS',
    category: 'CANTEEN AND CLINIC',
    description: 'The canteen, laundry and first-aid room shared by the residential districts.',
    x: 24,
    y: 316,
    width: 34,
    height: 18,
    shape: 'block',
    status: 'operational',
    access: 'public',
    address: 'Forum Insulae 2',
    functions: ['Canteen', 'Laundry', 'First aid'],
    imagePosition: '20% 81%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 62%',
      climate: '22.7°C / 48%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:45'),
    },
  },
  {
    id: 'garage-cooperative',
    code: 'BLD-G01',
    districtId: 'ingeniosa',
    name: 'GARAGE COOPERATIVE',
    category: 'SHARED GARAGES',
    description: 'A row of shared garages and charging bays run by the residents.',
    x: 114,
    y: 266,
    width: 30,
    height: 16,
    shape: 'block',
    status: 'operational',
    access: 'residents',
    address: 'Semita Fabrorum 4',
    functions: ['Shared garages', 'Charging bays', 'Tool library'],
    imagePosition: '65% 69%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 57%',
      climate: '20.3°C / 43%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:37'),
    },
  },
  {
    id: 'makers-court',
    code: 'BLD-G02',
    districtId: 'ingeniosa',
    name: 'MAKERS COURT',
    category: 'WORKSHOP COURT',
    description: 'Small workshops around a court where residents build and mend machines.',
    x: 156,
    y: 268,
    width: 26,
    height: 24,
    shape: 'court',
    status: 'operational',
    access: 'public',
    address: 'Semita Fabrorum 9',
    functions: ['Open workshops', 'Repair café', 'Courses'],
    imagePosition: '85% 70%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 48%',
      climate: '22.9°C / 46%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:43'),
    },
  },
  {
    id: 'family-domus',
    code: 'BLD-G03',
    districtId: 'ingeniosa',
    name: 'FAMILY DOMUS',
    category: 'FAMILY HOUSING',
    description: 'Terraced family houses around a planted court with a playground.',
    x: 130,
    y: 314,
    width: 28,
    height: 20,
    shape: 'court',
    status: 'operational',
    access: 'residents',
    address: 'Semita Fabrorum 17',
    functions: ['Family homes', 'Playground', 'Kitchen garden'],
    imagePosition: '72% 81%',
    robotIds: [],
    telemetry: {
      power: 'RESIDENTIAL GRID / 52%',
      climate: '21.8°C / 51%',
      network: 'RESIDENT WIFI / LIVE',
      recordedAt: RECORDED_AT('21:41'),
    },
  },
  {
    id: 'gate-control',
    code: 'BLD-P01',
    districtId: 'portalis',
    name: 'GATE CONTROL',
    category: 'ACCESS GATE',
    description: 'The barrier and booth that control every arrival at the park.',
    x: 92,
    y: 362,
    width: 18,
    height: 11,
    shape: 'gate',
    status: 'operational',
    access: 'staff',
    address: 'Porta Australis 1',
    functions: ['Arrival checks', 'Barrier control', 'Delivery log'],
    imagePosition: '50% 92%',
    robotIds: [],
    telemetry: {
      power: 'GATE FEED / 88%',
      climate: '18.6°C / 55%',
      network: 'CUSTODIA LINK / LIVE',
      recordedAt: RECORDED_AT('21:46'),
    },
  },
  {
    id: 'visitor-reception',
    code: 'BLD-P02',
    districtId: 'portalis',
    name: 'VISITOR RECEPTION',
    category: 'VISITOR CENTRE',
    description: 'The reception hall where visitors register and collect their passes.',
    x: 40,
    y: 362,
    width: 28,
    height: 16,
    shape: 'block',
    status: 'operational',
    access: 'public',
    address: 'Porta Australis 5',
    functions: ['Registration', 'Visitor passes', 'Information desk'],
    imagePosition: '27% 93%',
    robotIds: [],
    telemetry: {
      power: 'GATE FEED / 61%',
      climate: '21.5°C / 47%',
      network: 'VISITOR WIFI / LIVE',
      recordedAt: RECORDED_AT('21:44'),
    },
  },
  {
    id: 'mobility-hub',
    code: 'BLD-P03',
    districtId: 'portalis',
    name: 'MOBILITY HUB',
    category: 'TRANSIT HUB',
    description: 'Shuttle stop, bicycle hire and the parking deck for arriving vehicles.',
    x: 140,
    y: 362,
    width: 30,
    height: 18,
    shape: 'block',
    status: 'operational',
    access: 'public',
    address: 'Porta Australis 9',
    functions: ['Shuttle stop', 'Bicycle hire', 'Parking deck'],
    imagePosition: '78% 93%',
    robotIds: [],
    telemetry: {
      power: 'GATE FEED / 70%',
      climate: '19.9°C / 53%',
      network: 'VISITOR WIFI / LIVE',
      recordedAt: RECORDED_AT('21:45'),
    },
  },
];

export const SKERRIT_MARKERS: readonly SkerritMarker[] = [
  {
    id: 'SKR-1851',
    label: 'ATELIER UNIT',
    x: 35.6,
    y: 62.7,
    heading: 124,
    status: 'active',
    buildingId: 'skerrit-atelier',
  },
];

/** The four structures that keep a 1 m marker outside the civic core. */
export const LANDMARK_IDS: readonly string[] = [
  'colosseum-arena',
  'skerrit-atelier',
  'greenhouse-alpha',
  'gate-control',
];

export interface SiteContent {
  districts: readonly District[];
  roads: readonly Road[];
  structures: readonly Structure[];
  markers: readonly SkerritMarker[];
}

export const SITE_CONTENT: SiteContent = {
  districts: DISTRICTS,
  roads: ROADS,
  structures: STRUCTURES,
  markers: SKERRIT_MARKERS,
};
