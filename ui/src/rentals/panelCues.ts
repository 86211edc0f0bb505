import type { InterfaceCues } from '../shared/cues';

/** The sound cues of the test-drive screens. */
export type PanelCues = Pick<InterfaceCues, 'playClick' | 'playHover' | 'playUnhover'>;
