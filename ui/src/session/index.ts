// The session and account client as the rest of the Deck UI uses them.
export { useSession, useSessionOf, type Session } from './useSession';
export {
  accountClient,
  fetchProfile,
  fetchSkerrits,
  probeStatus,
  fetchTorquel,
  serviceFetch,
  platformSession,
  startPlatformSession,
} from './platformSession';
export { TavruneApiError, createAccountClient, isAbort, isAuthRejection } from './accountApi';
export { decodeClaims, subjectOf, type TokenClaims } from './claims';
export {
  ACCESS_CAPTIONS,
  availabilityOf,
  isUuid,
  normaliseProfile,
  normaliseSkerrit,
  parseEntityImage,
  type AccessBasis,
  type Availability,
  type EntityImage,
  type ObjectStorage,
  type OperatorProfile,
  type Skerrit,
} from './records';
export {
  clearProfileCache,
  clearSkerritCache,
  clearTorquelCache,
  readProfileCache,
  readSkerritCache,
  readTorquelCache,
  writeProfileCache,
  writeSkerritCache,
  writeTorquelCache,
} from './caches';
export { parseTorquel, renderTorquel, type TorquelBadge } from './torquel';
export { TorquelBadgeCanvas, badgeEdge } from './TorquelBadgeCanvas';
