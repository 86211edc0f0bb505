// A Skerrit record for tests: an online field Skerrit that the account operates, named after its
// id in upper case, with no picture; `extra` sets any other member.

import type { Skerrit } from './records';

export function skerritRecord(id: string, extra: Partial<Skerrit> = {}): Skerrit {
  return {
    id,
    name: id.toUpperCase(),
    unitClass: 'FIELD SKERRIT',
    availability: 'online',
    accessBasis: 'operator',
    accessDetail: 'CITY OPERATOR VERIFIED',
    image: null,
    ...extra,
  };
}
