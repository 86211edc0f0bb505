import { describe, expect, it } from 'vitest';
import {
  availability,
  effectiveAccess,
  leasePhase,
  linkStatus,
  rosterDuration,
  rosterListPlacement,
  rosterStateLabel,
  slotScreenLines,
  timerMode,
  timerModeWarns,
  timerRingShare,
  timerText,
  type AccessRecord,
  type AvailabilityInputs,
} from './access';

const START = Date.parse('2026-12-15T10:00:00Z');
const END = Date.parse('2026-12-15T11:00:00Z');
const renter: AccessRecord = {
  id: 'SK-7',
  accessBasis: 'renter',
  accessStartsAt: '2026-12-15T10:00:00Z',
  expiresAt: '2026-12-15T11:00:00Z',
  leaseId: 'L1',
};
const operator: AccessRecord = { id: 'SK-1', accessBasis: 'operator' };
const lease = {
  leaseId: 'L9',
  startedAt: '2026-12-15T12:00:00Z',
  expiresAt: '2026-12-15T13:00:00Z',
};

describe('effective access record', () => {
  it('a renter lease from the hub replaces the times', () => {
    expect(effectiveAccess(operator, { accessBasis: 'renter', lease })).toMatchObject({
      accessBasis: 'renter',
      leaseId: 'L9',
      accessStartsAt: lease.startedAt,
      expiresAt: lease.expiresAt,
    });
  });
  it('a null basis with a lease applies only to a renter record', () => {
    expect(effectiveAccess(operator, { accessBasis: null, lease })).toBe(operator);
    expect(effectiveAccess(renter, { accessBasis: null, lease })).toMatchObject({ leaseId: 'L9' });
  });
  it('operator or registrar from the hub changes the basis only', () => {
    expect(effectiveAccess(renter, { accessBasis: 'registrar', lease: null })).toEqual({
      ...renter,
      accessBasis: 'registrar',
    });
  });
  it('without a lease state the record stays', () => {
    expect(effectiveAccess(renter, null)).toBe(renter);
  });
});

describe('lease phase', () => {
  it.each<[string, AccessRecord, number, ReturnType<typeof leasePhase>]>([
    ['operator stands', operator, START, { phase: 'standing', remainingMs: 0, remainingShare: 0 }],
    [
      'before the slot',
      renter,
      START - 5000,
      { phase: 'pending', remainingMs: 5000, remainingShare: 1 },
    ],
    [
      'half way',
      renter,
      START + 1_800_000,
      { phase: 'active', remainingMs: 1_800_000, remainingShare: 0.5 },
    ],
    ['at the end', renter, END, { phase: 'ended', remainingMs: 0, remainingShare: 0 }],
    [
      'start equals end',
      { ...renter, accessStartsAt: renter.expiresAt },
      START,
      { phase: 'ended', remainingMs: 0, remainingShare: 0 },
    ],
    [
      'unparsable start',
      { ...renter, accessStartsAt: 'soon' },
      START,
      { phase: 'ended', remainingMs: 0, remainingShare: 0 },
    ],
    [
      'missing end',
      { ...renter, expiresAt: null },
      START,
      { phase: 'ended', remainingMs: 0, remainingShare: 0 },
    ],
  ])('%s', (_n, record, now, expected) => {
    expect(leasePhase(record, now)).toEqual(expected);
  });
});

describe('availability levels', () => {
  const all: AvailabilityInputs = {
    connected: true,
    controlGranted: true,
    skerritOnline: true,
    exiting: false,
    phaseOpen: true,
    standby: false,
    setupLoaded: true,
    savedRevision: 3,
  };
  it.each<[string, Partial<AvailabilityInputs>, [boolean, boolean, boolean]]>([
    ['everything in place', {}, [true, true, true]],
    ['link down', { connected: false }, [false, false, false]],
    ['no grant', { controlGranted: false }, [false, false, false]],
    ['offline', { skerritOnline: false }, [false, false, false]],
    ['exiting', { exiting: true }, [false, false, false]],
    ['slot not open', { phaseOpen: false }, [false, false, false]],
    ['standby keeps only the target', { standby: true }, [true, false, false]],
    ['nothing saved yet', { savedRevision: 0 }, [true, true, false]],
    ['setup still loading', { setupLoaded: false }, [true, true, false]],
  ])('%s', (_n, over, [target, media, drive]) => {
    expect(availability({ ...all, ...over })).toEqual({
      targetAvailable: target,
      mediaControlAllowed: media,
      driveControlAllowed: drive,
    });
  });
});

describe('session timer', () => {
  const active = (ms: number) => ({
    phase: 'active' as const,
    remainingMs: ms,
    remainingShare: 0.5,
  });
  it.each([
    [300_001, 'active'],
    [300_000, 'warning'],
    [60_001, 'warning'],
    [60_000, 'final'],
    [1, 'final'],
  ])('%i ms left is %s', (ms, mode) => {
    expect(timerMode(active(ms))).toBe(mode);
  });
  it('has no timer while standing', () => {
    expect(timerMode({ phase: 'standing', remainingMs: 0, remainingShare: 0 })).toBeNull();
  });
  it.each([
    [86_400_000, '01D 00:00:00'],
    [999, '00:00:01'],
    [0, '00:00:00'],
    [2 * 86_400_000 + 3 * 3_600_000 + 4 * 60_000 + 5_000, '02D 03:04:05'],
    [3_599_001, '01:00:00'],
  ])('%i ms reads %s', (ms, text) => {
    expect(timerText(ms)).toBe(text);
  });
  it('fills the ring by phase', () => {
    expect(timerRingShare({ phase: 'pending', remainingMs: 9, remainingShare: 1 })).toBe(1);
    expect(timerRingShare(active(5))).toBe(0.5);
    expect(timerRingShare({ phase: 'ended', remainingMs: 0, remainingShare: 0 })).toBe(0);
  });
  it('warns once on entering warning and once on entering final', () => {
    const modes = ['active', 'active', 'warning', 'warning', 'final', 'final', 'ended'] as const;
    let previous: (typeof modes)[number] | null = null;
    let warnings = 0;
    for (const mode of modes) {
      if (timerModeWarns(previous, mode)) warnings += 1;
      previous = mode;
    }
    expect(warnings).toBe(2);
  });
});

describe('roster selector', () => {
  it.each([
    [0, '00H 00M'],
    [1, '00H 01M'],
    [61 * 60_000, '01H 01M'],
    [1439 * 60_000, '23H 59M'],
    [1440 * 60_000, '1D 00H'],
    [(2 * 1440 + 5 * 60 + 30) * 60_000, '2D 05H'],
    [-5, '00H 00M'],
  ])('duration of %i ms is %s', (ms, text) => {
    expect(rosterDuration(ms)).toBe(text);
  });
  it('labels pending, active, ended and standing records', () => {
    const r = { ...renter, availability: 'online' as const };
    expect(rosterStateLabel(r, START - 90_000)).toBe('OPENS IN 00H 02M');
    expect(rosterStateLabel(r, START)).toBe('LEASE 01H 00M');
    expect(rosterStateLabel(r, END)).toBe('LEASE ENDED');
    expect(rosterStateLabel({ ...operator, availability: 'maintenance' }, START)).toBe(
      'MAINTENANCE',
    );
  });
  it('places the list below the button within 360..460 px and 12 px inside the window', () => {
    expect(rosterListPlacement({ left: 100, bottom: 50, width: 200 }, 1280)).toEqual({
      left: 100,
      top: 60,
      width: 360,
    });
    expect(rosterListPlacement({ left: 100, bottom: 50, width: 600 }, 1280)).toEqual({
      left: 100,
      top: 60,
      width: 460,
    });
    expect(rosterListPlacement({ left: 1100, bottom: 50, width: 300 }, 1280)).toEqual({
      left: 908,
      top: 60,
      width: 360,
    });
    expect(rosterListPlacement({ left: 0, bottom: 50, width: 300 }, 1280).left).toBe(12);
  });
  it.each([
    [
      { exiting: true, connecting: true, connected: true, skerritOnline: true },
      'STANDING DOWN',
      'linking',
    ],
    [
      { exiting: false, connecting: true, connected: false, skerritOnline: false },
      'LINKING',
      'linking',
    ],
    [
      { exiting: false, connecting: false, connected: true, skerritOnline: true },
      'DEVICE ONLINE',
      'online',
    ],
    [
      { exiting: false, connecting: false, connected: true, skerritOnline: false },
      'DEVICE OFFLINE',
      'offline',
    ],
    [
      { exiting: false, connecting: false, connected: false, skerritOnline: false },
      'LINK OFFLINE',
      'offline',
    ],
  ])('header status %j', (input, text, tone) => {
    expect(linkStatus(input)).toEqual({ text, tone });
  });
});

describe('slot screens', () => {
  it('pending shows the start in service time', () => {
    expect(slotScreenLines(renter, 'pending')).toEqual([
      'LEASE SLOT // SK-7',
      'ACCESS GRANTED',
      'CONTROL OPENS AT 17:00',
      'THE VIDEO STREAM STARTS WITH YOUR SLOT',
    ]);
    expect(slotScreenLines({ ...renter, accessStartsAt: 'x' }, 'pending')?.[2]).toBe(
      'CONTROL OPENS AT --:--',
    );
  });
  it('ended asks to return; open phases show nothing', () => {
    expect(slotScreenLines(renter, 'ended')?.[3]).toBe('PRESS ESC TO RETURN TO THE MENU');
    expect(slotScreenLines(renter, 'active')).toBeNull();
    expect(slotScreenLines(operator, 'standing')).toBeNull();
  });
});
