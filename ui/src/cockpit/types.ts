import type { AccessRecord, SkerritAvailability } from './access/access';

/** The members of a Skerrit record the cockpit shows. */
export interface CockpitSkerrit extends AccessRecord {
  readonly name: string;
  readonly availability: SkerritAvailability;
  readonly image?: { readonly url: string } | null | undefined;
}
