// The cockpit's access model: who may drive, when, and what the header and the slot screens say.

export type AccessBasis = 'operator' | 'registrar' | 'renter';

/** The members of a Skerrit record that the access model reads. */
export interface AccessRecord {
  readonly id: string;
  readonly accessBasis: AccessBasis;
  readonly accessStartsAt?: string | null | undefined;
  readonly expiresAt?: string | null | undefined;
  readonly leaseId?: string | null | undefined;
}

/** The members of a validated hub lease state that the access model reads. */
export interface LeaseStateLike {
  readonly accessBasis: AccessBasis | null;
  readonly lease: {
    readonly leaseId: string;
    readonly startedAt: string;
    readonly expiresAt: string;
  } | null;
}

/** The Skerrit record with the hub's last lease state laid over it. */
export function effectiveAccess<R extends AccessRecord>(
  record: R,
  leaseState: LeaseStateLike | null,
): R {
  if (!leaseState) return record;
  const { lease, accessBasis } = leaseState;
  if (
    lease &&
    (accessBasis === 'renter' || (accessBasis === null && record.accessBasis === 'renter'))
  ) {
    return {
      ...record,
      accessBasis: 'renter',
      leaseId: lease.leaseId,
      accessStartsAt: lease.startedAt,
      expiresAt: lease.expiresAt,
    };
  }
  if (accessBasis === 'operator' || accessBasis === 'registrar') return { ...record, accessBasis };
  return record;
}

export type LeasePhaseName = 'standing' | 'pending' | 'active' | 'ended';

export interface LeasePhase {
  readonly phase: LeasePhaseName;
  readonly remainingMs: number;
  readonly remainingShare: number;
}

function parseInstant(text: string | null | undefined): number {
  if (typeof text !== 'string' || text.trim() === '') return Number.NaN;
  return Date.parse(text);
}

export function leasePhase(record: AccessRecord, now: number): LeasePhase {
  if (record.accessBasis !== 'renter')
    return { phase: 'standing', remainingMs: 0, remainingShare: 0 };
  const start = parseInstant(record.accessStartsAt);
  const end = parseInstant(record.expiresAt);
  if (!Number.isFinite(start) || !Number.isFinite(end) || start >= end || now >= end) {
    return { phase: 'ended', remainingMs: 0, remainingShare: 0 };
  }
  if (now < start) return { phase: 'pending', remainingMs: start - now, remainingShare: 1 };
  return {
    phase: 'active',
    remainingMs: end - now,
    remainingShare: Math.min(1, (end - now) / Math.max(1, end - start)),
  };
}

export function isPhaseOpen(phase: LeasePhaseName): boolean {
  return phase === 'standing' || phase === 'active';
}

export interface AvailabilityInputs {
  readonly connected: boolean;
  readonly controlGranted: boolean;
  readonly skerritOnline: boolean;
  readonly exiting: boolean;
  readonly phaseOpen: boolean;
  readonly standby: boolean;
  readonly setupLoaded: boolean;
  readonly savedRevision: number;
}

export interface Availability {
  readonly targetAvailable: boolean;
  readonly mediaControlAllowed: boolean;
  readonly driveControlAllowed: boolean;
}

export function availability(input: AvailabilityInputs): Availability {
  const targetAvailable =
    input.connected &&
    input.controlGranted &&
    input.skerritOnline &&
    !input.exiting &&
    input.phaseOpen;
  const mediaControlAllowed = targetAvailable && !input.standby;
  const driveControlAllowed = mediaControlAllowed && input.setupLoaded && input.savedRevision > 0;
  return { targetAvailable, mediaControlAllowed, driveControlAllowed };
}

// ---- Session timer ----

export type TimerMode = 'pending' | 'active' | 'warning' | 'final' | 'ended';

export function timerMode(phase: LeasePhase): TimerMode | null {
  switch (phase.phase) {
    case 'standing':
      return null;
    case 'pending':
      return 'pending';
    case 'ended':
      return 'ended';
    case 'active':
      if (phase.remainingMs > 300_000) return 'active';
      if (phase.remainingMs > 60_000) return 'warning';
      return 'final';
  }
}

export const TIMER_CAPTION: Readonly<Record<TimerMode, string>> = {
  pending: 'CONTROL OPENS IN',
  active: 'SESSION ENDS IN',
  warning: 'SESSION ENDS IN',
  final: 'PARK THE SKERRIT',
  ended: 'SESSION ENDED',
};

const two = (n: number): string => String(n).padStart(2, '0');

/** Remaining time rounded up to whole seconds, "HH:MM:SS", with "DDD " in front from one day on. */
export function timerText(remainingMs: number): string {
  const total = Math.max(0, Math.ceil(remainingMs / 1000));
  const days = Math.floor(total / 86_400);
  const rest = total % 86_400;
  const clock = `${two(Math.floor(rest / 3600))}:${two(Math.floor((rest % 3600) / 60))}:${two(rest % 60)}`;
  return days > 0 ? `${two(days)}D ${clock}` : clock;
}

/** Ring fill: the remaining share while active, full while pending, empty when ended. */
export function timerRingShare(phase: LeasePhase): number {
  if (phase.phase === 'active') return phase.remainingShare;
  if (phase.phase === 'pending') return 1;
  return 0;
}

/** Whether moving from one mode to the next should sound the warning cue. */
export function timerModeWarns(previous: TimerMode | null, next: TimerMode | null): boolean {
  return previous !== next && (next === 'warning' || next === 'final');
}

// ---- Roster selector ----

/** Whole minutes rounded up: "{days}D {HH}H" from 1440 minutes on, else "{HH}H {MM}M". */
export function rosterDuration(ms: number): string {
  const minutes = Math.max(0, Math.ceil(ms / 60_000));
  if (minutes >= 1440)
    return `${Math.floor(minutes / 1440)}D ${two(Math.floor((minutes % 1440) / 60))}H`;
  return `${two(Math.floor(minutes / 60))}H ${two(minutes % 60)}M`;
}

export type SkerritAvailability = 'online' | 'offline' | 'maintenance';

export function rosterStateLabel(
  record: AccessRecord & { readonly availability: SkerritAvailability },
  now: number,
): string {
  const phase = leasePhase(record, now);
  switch (phase.phase) {
    case 'pending':
      return `OPENS IN ${rosterDuration(phase.remainingMs)}`;
    case 'active':
      return `LEASE ${rosterDuration(phase.remainingMs)}`;
    case 'ended':
      return 'LEASE ENDED';
    case 'standing':
      return record.availability.toUpperCase();
  }
}

export interface LinkStatusInputs {
  readonly exiting: boolean;
  readonly connecting: boolean;
  readonly connected: boolean;
  readonly skerritOnline: boolean;
}

export type LinkTone = 'linking' | 'online' | 'offline';

export function linkStatus(input: LinkStatusInputs): { text: string; tone: LinkTone } {
  if (input.exiting) return { text: 'STANDING DOWN', tone: 'linking' };
  if (input.connecting) return { text: 'LINKING', tone: 'linking' };
  if (input.skerritOnline) return { text: 'DEVICE ONLINE', tone: 'online' };
  if (input.connected) return { text: 'DEVICE OFFLINE', tone: 'offline' };
  return { text: 'LINK OFFLINE', tone: 'offline' };
}

/** List box placement: 10 px below the button, 360..460 px wide, 12 px inside the window. */
export function rosterListPlacement(
  button: { left: number; bottom: number; width: number },
  viewportWidth: number,
): { left: number; top: number; width: number } {
  const width = Math.min(460, Math.max(360, button.width), Math.max(0, viewportWidth - 24));
  const maxLeft = viewportWidth - 12 - width;
  const left = Math.max(12, Math.min(button.left, maxLeft));
  return { left, top: button.bottom + 10, width };
}

// ---- Slot and safe-state screens ----

const SERVICE_ZONE_MS = 25_200_000;

/** "HH:MM" of an instant in service time (UTC+7), "--:--" when it does not parse. */
export function serviceHoursMinutes(instant: string | null | undefined): string {
  const ms = parseInstant(instant);
  if (!Number.isFinite(ms)) return '--:--';
  const d = new Date(ms + SERVICE_ZONE_MS);
  return `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;
}

export function slotScreenLines(
  record: AccessRecord,
  phase: LeasePhaseName,
): readonly string[] | null {
  if (phase === 'pending') {
    return [
      `LEASE SLOT // ${record.id}`,
      'ACCESS GRANTED',
      `CONTROL OPENS AT ${serviceHoursMinutes(record.accessStartsAt)}`,
      'THE VIDEO STREAM STARTS WITH YOUR SLOT',
    ];
  }
  if (phase === 'ended') {
    return [
      `LEASE SLOT // ${record.id}`,
      'SESSION ENDED',
      'CONTROL CLOSED',
      'PRESS ESC TO RETURN TO THE MENU',
    ];
  }
  return null;
}
