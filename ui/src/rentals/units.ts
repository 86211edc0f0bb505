// The Skerrits offered for free test drives. The panel has four bays; bays without a unit stay
// empty frames.

import type { TestDriveUnit } from './rentalRecords';

export const TEST_DRIVE_BAYS = 4;

export const TEST_DRIVE_UNITS: readonly TestDriveUnit[] = [
  { id: 'SKR-1851', name: 'SANDCROWLER', image: null, available: false },
  { id: 'SKR-9651', name: 'RATLAB', image: null, available: true },
];
