// The atelier's catalog: component categories, chassis platforms, the products it installs and
// the registry of detected Skerrit configurations. All of it is built into the console; the
// workshop asks no server for it.

export const CATEGORY_IDS = [
  'chassis',
  'motors',
  'headlights',
  'camera',
  'battery',
  'antenna',
  'microphone',
  'speaker',
] as const;

export type CategoryId = (typeof CATEGORY_IDS)[number];

export interface Category {
  id: CategoryId;
  label: string;
  description: string;
}

export type PlatformId = 'park-01' | 'park-02' | 'park-03' | 'custom';

export interface ChassisPlatform {
  id: PlatformId;
  code: string;
  name: string;
  classLabel: string;
  description: string;
  parkPlatform: boolean;
  payloadLabel: string;
  hardpointsLabel: string;
  supportedCategories: readonly CategoryId[];
  imageUrl?: string;
}

export type SpecTone = 'positive' | 'warning';

export interface ProductSpec {
  label: string;
  value: string;
  tone?: SpecTone;
}

export interface Product {
  id: string;
  categoryId: CategoryId;
  sku: string;
  name: string;
  description: string;
  /** Installed price in euro cents. */
  priceMinor: number;
  warrantyMonths: number;
  installMinutes: number;
  compatibility: 'universal' | readonly PlatformId[];
  visualAccent: string;
  imageUrl?: string;
  specs: readonly [ProductSpec, ProductSpec, ProductSpec];
}

export interface InstalledComponent {
  productId: string;
  label: string;
}

/** The detected configuration of one Skerrit. */
export interface WorkshopProfile {
  skerritId: string;
  platformId: string;
  customBuild: boolean;
  imageUrl?: string;
  installedByCategory: Partial<Record<CategoryId, InstalledComponent>>;
  compatibleProductIds?: readonly string[];
}

export const CATEGORIES: readonly Category[] = [
  {
    id: 'chassis',
    label: 'BODY SHELLS',
    description:
      '3D-printed body shells in different materials, finishes, colors, and service configurations.',
  },
  {
    id: 'motors',
    label: 'MOTORS',
    description:
      'Matched drive pairs selected by speed, torque, efficiency, thermal performance, and duty cycle.',
  },
  {
    id: 'headlights',
    label: 'LIGHTS',
    description:
      'Headlights, floodlights, and service lamps for different brightness, beam angles, colors, and operating roles.',
  },
  {
    id: 'camera',
    label: 'CAMERAS',
    description:
      'Camera modules for different image quality, mission roles, viewing angles, latency, and low-light performance.',
  },
  {
    id: 'battery',
    label: 'BATTERIES',
    description:
      'Battery packs differentiated by cell manufacturer, cell quality, capacity, discharge performance, weight, and charging profile.',
  },
  {
    id: 'antenna',
    label: 'ANTENNAS',
    description:
      'High-gain teleoperation antennas for long-range Wi-Fi, 4G/LTE, mesh data, and RF telemetry link.',
  },
  {
    id: 'microphone',
    label: 'MICROPHONES',
    description:
      'Microphones selected by sensitivity, pickup pattern, noise rejection, sealing, and intended recording role.',
  },
  {
    id: 'speaker',
    label: 'SPEAKERS',
    description:
      'External speakers for different loudness, speech clarity, frequency response, weather protection, and power draw.',
  },
];

const PARK: readonly PlatformId[] = ['park-01', 'park-02', 'park-03'];

export const PLATFORMS: readonly ChassisPlatform[] = [
  {
    id: 'park-01',
    code: 'P-01',
    name: 'COMPACT TRACK',
    classLabel: 'PARK STANDARD / LIGHT',
    description: 'Compact twin-track chassis for observation and short-range operation.',
    parkPlatform: true,
    payloadLabel: '6.5 KG PAYLOAD',
    hardpointsLabel: '08 PARK HARDPOINTS',
    supportedCategories: CATEGORY_IDS,
    imageUrl: '/assets/parts/chassis-park-01.svg',
  },
  {
    id: 'park-02',
    code: 'P-02',
    name: 'SERVICE DECK',
    classLabel: 'PARK STANDARD / UTILITY',
    description: 'Wide service chassis with a flat deck and increased component volume.',
    parkPlatform: true,
    payloadLabel: '12 KG PAYLOAD',
    hardpointsLabel: '12 PARK HARDPOINTS',
    supportedCategories: CATEGORY_IDS,
    imageUrl: '/assets/parts/chassis-park-02.svg',
  },
  {
    id: 'park-03',
    code: 'P-03',
    name: 'HIGH CLEARANCE',
    classLabel: 'PARK STANDARD / TERRAIN',
    description: 'Raised tracked chassis for uneven routes and heavier drive systems.',
    parkPlatform: true,
    payloadLabel: '18 KG PAYLOAD',
    hardpointsLabel: '14 PARK HARDPOINTS',
    supportedCategories: CATEGORY_IDS,
    imageUrl: '/assets/parts/chassis-park-03.svg',
  },
  {
    id: 'custom',
    code: 'CUSTOM',
    name: 'CUSTOM CHASSIS',
    classLabel: 'OPERATOR-BUILT CHASSIS',
    description: 'Universal attachments with a mandatory fit and electrical review.',
    parkPlatform: false,
    payloadLabel: 'PROFILE REQUIRED',
    hardpointsLabel: 'OPEN MOUNT MATRIX',
    supportedCategories: CATEGORY_IDS.filter((c) => c !== 'chassis' && c !== 'motors'),
  },
];

const part = (id: string) => `/assets/parts/${id}.svg`;

export const PRODUCTS: readonly Product[] = [
  {
    id: 'shell-graphite',
    categoryId: 'chassis',
    sku: 'BS-GR-218',
    name: 'GRAPHITE CF SHELL',
    description: 'Carbon-filled nylon shell with a matte graphite finish and sealed seams.',
    priceMinor: 18500,
    warrantyMonths: 18,
    installMinutes: 90,
    compatibility: PARK,
    visualAccent: '#8A96A3',
    imageUrl: part('shell-graphite'),
    specs: [
      { label: 'MATERIAL', value: 'PA12-CF' },
      { label: 'IMPACT', value: 'HIGH', tone: 'positive' },
      { label: 'WEIGHT', value: '1.9 KG' },
    ],
  },
  {
    id: 'shell-sand',
    categoryId: 'chassis',
    sku: 'BS-SD-204',
    name: 'SAND PETG SHELL',
    description: 'Everyday PETG shell in a dust-hiding sand tone for park service rounds.',
    priceMinor: 17500,
    warrantyMonths: 12,
    installMinutes: 90,
    compatibility: PARK,
    visualAccent: '#C9A66B',
    imageUrl: part('shell-sand'),
    specs: [
      { label: 'MATERIAL', value: 'PETG' },
      { label: 'IMPACT', value: 'MEDIUM' },
      { label: 'WEIGHT', value: '2.1 KG' },
    ],
  },
  {
    id: 'shell-orange',
    categoryId: 'chassis',
    sku: 'BS-OR-207',
    name: 'SIGNAL ORANGE SHELL',
    description: 'High-visibility ASA shell for work beside visitors and moving vehicles.',
    priceMinor: 18000,
    warrantyMonths: 12,
    installMinutes: 90,
    compatibility: PARK,
    visualAccent: '#FF7A1A',
    imageUrl: part('shell-orange'),
    specs: [
      { label: 'MATERIAL', value: 'ASA' },
      { label: 'VISIBILITY', value: 'EN 471 TONE', tone: 'positive' },
      { label: 'WEIGHT', value: '2.0 KG' },
    ],
  },
  {
    id: 'shell-green',
    categoryId: 'chassis',
    sku: 'BS-GN-231',
    name: 'FIELD GREEN SERVICE SHELL',
    description: 'Reinforced shell with tool rails and a service hatch for garden districts.',
    priceMinor: 19500,
    warrantyMonths: 18,
    installMinutes: 105,
    compatibility: PARK,
    visualAccent: '#4FAE6A',
    imageUrl: part('shell-green'),
    specs: [
      { label: 'MATERIAL', value: 'ASA-GF' },
      { label: 'RAILS', value: '2 × 220 MM', tone: 'positive' },
      { label: 'WEIGHT', value: '2.6 KG', tone: 'warning' },
    ],
  },
  {
    id: 'motor-torque',
    categoryId: 'motors',
    sku: 'DM-TQ-370',
    name: 'TORQUE PAIR 370',
    description: 'Low-speed drive pair with a deep reduction for slopes and towing.',
    priceMinor: 14800,
    warrantyMonths: 12,
    installMinutes: 120,
    compatibility: PARK,
    visualAccent: '#FFB547',
    imageUrl: part('motor-torque'),
    specs: [
      { label: 'OUTPUT', value: '2 × 60 W' },
      { label: 'TORQUE', value: '4.2 NM', tone: 'positive' },
      { label: 'POWER', value: '1.1 M/S TOP', tone: 'warning' },
    ],
  },
  {
    id: 'motor-balance',
    categoryId: 'motors',
    sku: 'DM-BL-420',
    name: 'BALANCED PAIR 420',
    description: 'All-round drive pair matched for efficiency over a full service shift.',
    priceMinor: 17200,
    warrantyMonths: 18,
    installMinutes: 120,
    compatibility: PARK,
    visualAccent: '#00D4FF',
    imageUrl: part('motor-balance'),
    specs: [
      { label: 'OUTPUT', value: '2 × 80 W' },
      { label: 'TORQUE', value: '3.1 NM' },
      { label: 'POWER', value: '88% EFFICIENT', tone: 'positive' },
    ],
  },
  {
    id: 'motor-sprint',
    categoryId: 'motors',
    sku: 'DM-SP-540',
    name: 'SPRINT PAIR 540',
    description: 'High-speed drive pair with forced cooling for long transfer runs.',
    priceMinor: 20500,
    warrantyMonths: 12,
    installMinutes: 150,
    compatibility: PARK,
    visualAccent: '#FF4757',
    imageUrl: part('motor-sprint'),
    specs: [
      { label: 'OUTPUT', value: '2 × 120 W', tone: 'positive' },
      { label: 'TORQUE', value: '2.4 NM' },
      { label: 'POWER', value: '2.8 M/S TOP', tone: 'positive' },
    ],
  },
  {
    id: 'light-flood',
    categoryId: 'headlights',
    sku: 'LT-FL-120',
    name: 'WIDE FLOOD BAR',
    description: 'Diffuse floodlight bar that lights the whole work area around the Skerrit.',
    priceMinor: 9600,
    warrantyMonths: 12,
    installMinutes: 60,
    compatibility: 'universal',
    visualAccent: '#F4F1D0',
    imageUrl: part('light-flood'),
    specs: [
      { label: 'OUTPUT', value: '1200 LM' },
      { label: 'BEAM', value: '120°', tone: 'positive' },
      { label: 'COLOR', value: '4000 K' },
    ],
  },
  {
    id: 'light-drive',
    categoryId: 'headlights',
    sku: 'LT-DR-060',
    name: 'DRIVE HEADLIGHT PAIR',
    description: 'Focused headlight pair for driving on park roads after dark.',
    priceMinor: 12200,
    warrantyMonths: 18,
    installMinutes: 75,
    compatibility: 'universal',
    visualAccent: '#FFF3B0',
    imageUrl: part('light-drive'),
    specs: [
      { label: 'OUTPUT', value: '2 × 900 LM' },
      { label: 'BEAM', value: '30°' },
      { label: 'RANGE', value: '45 M', tone: 'positive' },
    ],
  },
  {
    id: 'light-dual',
    categoryId: 'headlights',
    sku: 'LT-DU-245',
    name: 'DUAL-MODE SERVICE LAMP',
    description: 'Switchable white and amber lamp for driving, inspection and warning duty.',
    priceMinor: 16800,
    warrantyMonths: 18,
    installMinutes: 90,
    compatibility: 'universal',
    visualAccent: '#FFB547',
    imageUrl: part('light-dual'),
    specs: [
      { label: 'OUTPUT', value: '1600 LM', tone: 'positive' },
      { label: 'MODES', value: 'WHITE / AMBER' },
      { label: 'DRAW', value: '19 W', tone: 'warning' },
    ],
  },
  {
    id: 'camera-standard',
    categoryId: 'camera',
    sku: 'CM-ST-108',
    name: 'STANDARD DRIVE CAMERA',
    description: 'Low-latency 1080p module tuned for steady remote driving.',
    priceMinor: 11800,
    warrantyMonths: 12,
    installMinutes: 60,
    compatibility: 'universal',
    visualAccent: '#00D4FF',
    imageUrl: part('camera-standard'),
    specs: [
      { label: 'SENSOR', value: '1080P / 30' },
      { label: 'FIELD', value: '90°' },
      { label: 'LATENCY', value: '48 MS', tone: 'positive' },
    ],
  },
  {
    id: 'camera-wide',
    categoryId: 'camera',
    sku: 'CM-WD-160',
    name: 'WIDE SURVEY CAMERA',
    description: 'Wide-angle module that keeps both track edges in view in tight courts.',
    priceMinor: 14600,
    warrantyMonths: 12,
    installMinutes: 75,
    compatibility: 'universal',
    visualAccent: '#7FE9FF',
    imageUrl: part('camera-wide'),
    specs: [
      { label: 'SENSOR', value: '1440P / 30' },
      { label: 'FIELD', value: '160°', tone: 'positive' },
      { label: 'LATENCY', value: '62 MS', tone: 'warning' },
    ],
  },
  {
    id: 'camera-night',
    categoryId: 'camera',
    sku: 'CM-NT-220',
    name: 'NIGHT WATCH CAMERA',
    description: 'Starlight sensor with infrared fill for patrols after the park closes.',
    priceMinor: 18400,
    warrantyMonths: 18,
    installMinutes: 90,
    compatibility: 'universal',
    visualAccent: '#00FF88',
    imageUrl: part('camera-night'),
    specs: [
      { label: 'SENSOR', value: '1080P STARLIGHT' },
      { label: 'LOW LIGHT', value: '0.001 LUX', tone: 'positive' },
      { label: 'IR FILL', value: '850 NM' },
    ],
  },
  {
    id: 'battery-6',
    categoryId: 'battery',
    sku: 'BP-LF-060',
    name: 'LFP ENDURANCE 6 AH',
    description: 'Premium iron-phosphate pack that keeps its capacity over thousands of cycles.',
    priceMinor: 36500,
    warrantyMonths: 24,
    installMinutes: 105,
    compatibility: 'universal',
    visualAccent: '#00FF88',
    imageUrl: part('battery-6'),
    specs: [
      { label: 'CAPACITY', value: '6 AH / 24 V' },
      { label: 'CYCLES', value: '3000+', tone: 'positive' },
      { label: 'WEIGHT', value: '1.4 KG' },
    ],
  },
  {
    id: 'battery-9',
    categoryId: 'battery',
    sku: 'BP-NM-090',
    name: 'NMC STANDARD 9 AH',
    description: 'Standard service pack with a good balance of range, weight and price.',
    priceMinor: 22000,
    warrantyMonths: 12,
    installMinutes: 90,
    compatibility: 'universal',
    visualAccent: '#00D4FF',
    imageUrl: part('battery-9'),
    specs: [
      { label: 'CAPACITY', value: '9 AH / 24 V' },
      { label: 'CYCLES', value: '800', tone: 'warning' },
      { label: 'WEIGHT', value: '1.6 KG' },
    ],
  },
  {
    id: 'battery-12',
    categoryId: 'battery',
    sku: 'BP-HC-120',
    name: 'HIGH CAPACITY 12 AH',
    description: 'Long-range pack of graded high-drain cells with active balancing.',
    priceMinor: 59000,
    warrantyMonths: 24,
    installMinutes: 135,
    compatibility: 'universal',
    visualAccent: '#FFB547',
    imageUrl: part('battery-12'),
    specs: [
      { label: 'CAPACITY', value: '12 AH / 24 V', tone: 'positive' },
      { label: 'DISCHARGE', value: '30 A CONT.' },
      { label: 'WEIGHT', value: '2.4 KG', tone: 'warning' },
    ],
  },
  {
    id: 'antenna-installed',
    categoryId: 'antenna',
    sku: 'AN-WF-050',
    name: 'PARK WI-FI WHIP',
    description: 'Standard dual-band whip for the park mesh within line of sight.',
    priceMinor: 4800,
    warrantyMonths: 12,
    installMinutes: 30,
    compatibility: 'universal',
    visualAccent: '#DFE4E1',
    imageUrl: part('antenna-installed'),
    specs: [
      { label: 'GAIN', value: '3 DBI' },
      { label: 'FREQUENCY', value: '2.4 / 5 GHZ' },
      { label: 'RANGE', value: '120 M', tone: 'warning' },
    ],
  },
  {
    id: 'antenna-dual-8',
    categoryId: 'antenna',
    sku: 'AN-DB-080',
    name: 'DUAL-BAND 8 DBI MAST',
    description: 'Raised dual-band mast that doubles the Wi-Fi reach across open squares.',
    priceMinor: 6800,
    warrantyMonths: 18,
    installMinutes: 35,
    compatibility: 'universal',
    visualAccent: '#00D4FF',
    imageUrl: part('antenna-dual-8'),
    specs: [
      { label: 'GAIN', value: '8 DBI', tone: 'positive' },
      { label: 'FREQUENCY', value: '2.4 / 5 GHZ' },
      { label: 'RANGE', value: '260 M' },
    ],
  },
  {
    id: 'antenna-lte-mesh',
    categoryId: 'antenna',
    sku: 'AN-LM-440',
    name: 'LTE + MESH COMBO',
    description: 'Combined LTE and mesh antenna that fails over when the park mesh drops.',
    priceMinor: 9200,
    warrantyMonths: 18,
    installMinutes: 45,
    compatibility: 'universal',
    visualAccent: '#B388FF',
    imageUrl: part('antenna-lte-mesh'),
    specs: [
      { label: 'GAIN', value: '5 DBI' },
      { label: 'FREQUENCY', value: 'LTE B3/B7/B20' },
      { label: 'FAILOVER', value: 'AUTOMATIC', tone: 'positive' },
    ],
  },
  {
    id: 'antenna-puck',
    categoryId: 'antenna',
    sku: 'AN-PK-030',
    name: 'LOW-PROFILE PUCK',
    description: 'Flat puck antenna that keeps the roof clear under low gates and branches.',
    priceMinor: 5600,
    warrantyMonths: 12,
    installMinutes: 30,
    compatibility: 'universal',
    visualAccent: '#8A96A3',
    imageUrl: part('antenna-puck'),
    specs: [
      { label: 'GAIN', value: '4 DBI' },
      { label: 'FREQUENCY', value: '2.4 / 5 GHZ' },
      { label: 'HEIGHT', value: '18 MM', tone: 'positive' },
    ],
  },
  {
    id: 'antenna-helical-12',
    categoryId: 'antenna',
    sku: 'AN-HX-120',
    name: 'HELICAL 12 DBI LINK',
    description: 'Directional helical antenna for the RF telemetry link over long routes.',
    priceMinor: 11500,
    warrantyMonths: 24,
    installMinutes: 50,
    compatibility: 'universal',
    visualAccent: '#FFB547',
    imageUrl: part('antenna-helical-12'),
    specs: [
      { label: 'GAIN', value: '12 DBI', tone: 'positive' },
      { label: 'FREQUENCY', value: '868 MHZ' },
      { label: 'PATTERN', value: 'DIRECTIONAL', tone: 'warning' },
    ],
  },
  {
    id: 'antenna-flex-6',
    categoryId: 'antenna',
    sku: 'AN-FX-060',
    name: 'FLEX 6 DBI WHIP',
    description: 'Spring-mounted whip that bends under branches and returns upright.',
    priceMinor: 6200,
    warrantyMonths: 18,
    installMinutes: 30,
    compatibility: 'universal',
    visualAccent: '#00FF88',
    imageUrl: part('antenna-flex-6'),
    specs: [
      { label: 'GAIN', value: '6 DBI' },
      { label: 'FREQUENCY', value: '2.4 / 5 GHZ' },
      { label: 'MOUNT', value: 'SPRING BASE', tone: 'positive' },
    ],
  },
  {
    id: 'mic-contact',
    categoryId: 'microphone',
    sku: 'MC-CT-010',
    name: 'CONTACT MICROPHONE',
    description: 'Body-mounted pickup that hears the drive train and surface under the tracks.',
    priceMinor: 4500,
    warrantyMonths: 12,
    installMinutes: 45,
    compatibility: 'universal',
    visualAccent: '#8A96A3',
    specs: [
      { label: 'PATTERN', value: 'CONTACT' },
      { label: 'SENSITIVITY', value: '-38 DBV' },
      { label: 'SEALING', value: 'IP67', tone: 'positive' },
    ],
  },
  {
    id: 'mic-directional',
    categoryId: 'microphone',
    sku: 'MC-SG-220',
    name: 'DIRECTIONAL SHOTGUN',
    description: 'Narrow shotgun microphone for speaking with visitors in front of the Skerrit.',
    priceMinor: 6800,
    warrantyMonths: 18,
    installMinutes: 60,
    compatibility: 'universal',
    visualAccent: '#00D4FF',
    specs: [
      { label: 'PATTERN', value: 'SUPERCARDIOID', tone: 'positive' },
      { label: 'SENSITIVITY', value: '-32 DBV' },
      { label: 'SEALING', value: 'IP54', tone: 'warning' },
    ],
  },
  {
    id: 'mic-array',
    categoryId: 'microphone',
    sku: 'MC-AR-440',
    name: 'FOUR-CAPSULE ARRAY',
    description: 'Beam-forming array that rejects wind and track noise around the Skerrit.',
    priceMinor: 11200,
    warrantyMonths: 18,
    installMinutes: 75,
    compatibility: 'universal',
    visualAccent: '#B388FF',
    specs: [
      { label: 'PATTERN', value: 'BEAM-FORMED' },
      { label: 'NOISE', value: '-24 DB WIND', tone: 'positive' },
      { label: 'SEALING', value: 'IP65' },
    ],
  },
  {
    id: 'speaker-compact',
    categoryId: 'speaker',
    sku: 'SP-CP-030',
    name: 'COMPACT VOICE SPEAKER',
    description: 'Small full-range driver for announcements at walking distance.',
    priceMinor: 5200,
    warrantyMonths: 12,
    installMinutes: 45,
    compatibility: 'universal',
    visualAccent: '#DFE4E1',
    specs: [
      { label: 'LEVEL', value: '86 DB @ 1 M', tone: 'warning' },
      { label: 'RANGE', value: '300-12K HZ' },
      { label: 'DRAW', value: '3 W', tone: 'positive' },
    ],
  },
  {
    id: 'speaker-field',
    categoryId: 'speaker',
    sku: 'SP-FD-080',
    name: 'WEATHERPROOF FIELD SPEAKER',
    description: 'Sealed horn speaker that stays clear in rain and at the edge of crowds.',
    priceMinor: 8900,
    warrantyMonths: 18,
    installMinutes: 60,
    compatibility: 'universal',
    visualAccent: '#00D4FF',
    specs: [
      { label: 'LEVEL', value: '96 DB @ 1 M' },
      { label: 'RANGE', value: '250-14K HZ' },
      { label: 'SEALING', value: 'IP66', tone: 'positive' },
    ],
  },
  {
    id: 'speaker-command',
    categoryId: 'speaker',
    sku: 'SP-CM-150',
    name: 'COMMAND HORN ARRAY',
    description: 'Twin-horn array for event crowds, gate duty and emergency instructions.',
    priceMinor: 14800,
    warrantyMonths: 18,
    installMinutes: 75,
    compatibility: 'universal',
    visualAccent: '#FF4757',
    specs: [
      { label: 'LEVEL', value: '108 DB @ 1 M', tone: 'positive' },
      { label: 'RANGE', value: '400-10K HZ' },
      { label: 'DRAW', value: '15 W', tone: 'warning' },
    ],
  },
];

export const WORKSHOP_PROFILES: Readonly<Record<string, WorkshopProfile>> = {
  'SKR-1851': {
    skerritId: 'SKR-1851',
    platformId: 'park-02',
    customBuild: false,
    installedByCategory: {
      chassis: { productId: 'shell-sand', label: 'SAND PETG SHELL' },
      motors: { productId: 'motor-balance', label: 'BALANCED PAIR 420' },
      headlights: { productId: 'light-drive', label: 'DRIVE HEADLIGHT PAIR' },
      camera: { productId: 'camera-standard', label: 'STANDARD DRIVE CAMERA' },
      battery: { productId: 'battery-9', label: 'NMC STANDARD 9 AH' },
      antenna: { productId: 'antenna-installed', label: 'PARK WI-FI WHIP' },
      microphone: { productId: 'mic-contact', label: 'CONTACT MICROPHONE' },
      speaker: { productId: 'speaker-compact', label: 'COMPACT VOICE SPEAKER' },
    },
  },
};

/** The whole catalog as one value, so the rules and their tests can take another one. */
export interface WorkshopCatalog {
  categories: readonly Category[];
  platforms: readonly ChassisPlatform[];
  products: readonly Product[];
  profiles: Readonly<Record<string, WorkshopProfile>>;
}

export const WORKSHOP_CATALOG: WorkshopCatalog = {
  categories: CATEGORIES,
  platforms: PLATFORMS,
  products: PRODUCTS,
  profiles: WORKSHOP_PROFILES,
};
