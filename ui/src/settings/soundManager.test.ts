import { describe, expect, it, vi } from 'vitest';
import { SOUND_ASSETS } from './soundAssets';
import {
  SoundManager,
  applyAudioSettings,
  type AudioPlayer,
  type GestureTarget,
  type InputEventType,
} from './soundManager';

class FakePlayer implements AudioPlayer {
  volume = 1;
  loop = false;
  currentTime = 0;
  preload = '';
  plays = 0;
  paused = true;
  refuse: unknown = null;
  constructor(readonly src: string) {}
  play(): Promise<void> {
    this.plays += 1;
    if (this.refuse !== null) return Promise.reject(this.refuse as Error);
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
}

function setup() {
  const players: FakePlayer[] = [];
  const log = { warn: vi.fn() };
  const manager = new SoundManager((src) => {
    const p = new FakePlayer(src);
    players.push(p);
    return p;
  }, log);
  const bySrc = (src: string) => players.find((p) => p.src === src)!;
  return { manager, players, log, bySrc };
}

function gestureTarget() {
  const listeners = new Map<string, Set<() => void>>();
  const target: GestureTarget = {
    addEventListener: (type, l) => {
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type)!.add(l);
    },
    removeEventListener: (type, l) => listeners.get(type)?.delete(l),
  };
  const fire = (type: InputEventType) => {
    for (const l of [...(listeners.get(type) ?? [])]) l();
  };
  const count = () => [...listeners.values()].reduce((n, s) => n + s.size, 0);
  return { target, fire, count };
}

describe('SoundManager', () => {
  it('creates its players at once with the initial levels', () => {
    const { manager, players } = setup();
    expect(players.map((p) => p.src).sort()).toEqual(
      [
        SOUND_ASSETS.click,
        SOUND_ASSETS.hover,
        SOUND_ASSETS.unhover,
        SOUND_ASSETS.wap1,
        SOUND_ASSETS.wap2,
        SOUND_ASSETS.wap4,
        SOUND_ASSETS.wap5,
        SOUND_ASSETS.wap7,
        SOUND_ASSETS.phone,
      ].sort(),
    );
    expect(manager.bgMusic.loop).toBe(true);
    expect(manager.bgMusic.volume).toBe(0.5);
    expect(manager.clickAudio.volume).toBe(1);
    expect(manager.lanyxErrorAudio.volume).toBeCloseTo(0.8);
    expect(players.every((p) => p.preload === 'none')).toBe(true);
  });

  describe('loading the players', () => {
    const loaded = (players: FakePlayer[]) => players.filter((p) => p.preload === 'auto').length;

    it.each<[string, (m: SoundManager) => void]>([
      [
        'a cue',
        (m) => {
          m.playHover();
        },
      ],
      [
        'the music',
        (m) => {
          m.startBgMusic();
        },
      ],
    ])('loads all of them when %s is due, before it plays', (_, due) => {
      const { manager, players } = setup();
      const order: string[] = [];
      for (const p of players) {
        const play = p.play.bind(p);
        p.play = () => {
          order.push(`play with ${String(loaded(players))} loaded`);
          return play();
        };
      }
      due(manager);
      expect(order).toEqual([`play with ${String(players.length)} loaded`]);
    });

    it('loads nothing for a cue that is switched off', () => {
      const { manager, players } = setup();
      manager.sfxEnabled = false;
      manager.playClick();
      expect(loaded(players)).toBe(0);
    });

    it('loads them at the first input and then stops listening', () => {
      const { manager, players } = setup();
      const g = gestureTarget();
      manager.loadOnFirstInput(g.target);
      expect(g.count()).toBe(3);
      g.fire('pointermove');
      expect(loaded(players)).toBe(players.length);
      expect(g.count()).toBe(0);
      expect(players.every((p) => p.plays === 0)).toBe(true);
    });

    it('keeps waiting while every sound is off, and stops once a cue has loaded them', () => {
      const { manager, players } = setup();
      const g = gestureTarget();
      manager.sfxEnabled = false;
      manager.musicEnabled = false;
      manager.loadOnFirstInput(g.target);
      g.fire('keydown');
      expect(loaded(players)).toBe(0);
      expect(g.count()).toBe(3);
      manager.sfxEnabled = true;
      manager.playWarning();
      expect(loaded(players)).toBe(players.length);
      expect(g.count()).toBe(0);
    });
  });

  it.each<[keyof SoundManager, string]>([
    ['playClick', SOUND_ASSETS.click],
    ['playHover', SOUND_ASSETS.hover],
    ['playUnhover', SOUND_ASSETS.unhover],
    ['playWarning', SOUND_ASSETS.unhover],
    ['playUpgrade', SOUND_ASSETS.click],
    ['playBeep', SOUND_ASSETS.hover],
    ['playLanyxNavigate', SOUND_ASSETS.wap1],
    ['playLanyxSelect', SOUND_ASSETS.wap2],
    ['playLanyxBack', SOUND_ASSETS.wap4],
    ['playLanyxToggle', SOUND_ASSETS.wap5],
    ['playLanyxError', SOUND_ASSETS.wap7],
  ])('%s plays %s from the start', (operation, src) => {
    const { manager, players, bySrc } = setup();
    const player = bySrc(src);
    player.currentTime = 0.3;
    (manager[operation] as () => void).call(manager);
    expect(player.plays).toBe(1);
    expect(player.currentTime).toBe(0);
    expect(players.filter((p) => p.plays > 0)).toEqual([player]);
  });

  it('stays silent with effects off and replays nothing when they come back', () => {
    const { manager, bySrc } = setup();
    manager.sfxEnabled = false;
    manager.playWarning();
    manager.sfxEnabled = true;
    expect(bySrc(SOUND_ASSETS.unhover).plays).toBe(0);
    manager.enabled = false;
    manager.playClick();
    expect(bySrc(SOUND_ASSETS.click).plays).toBe(0);
  });

  it.each([
    [1.5, 1],
    [-0.2, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [0.25, 0.25],
  ])('music level %s becomes %s', (value, level) => {
    const { manager } = setup();
    manager.musicVolume = value;
    expect(manager.musicVolume).toBe(level);
    expect(manager.bgMusic.volume).toBe(level);
  });

  it('gives the cues the effects level and the Lanyx cues 80 % of it', () => {
    const { manager } = setup();
    applyAudioSettings(manager, {
      musicEnabled: true,
      musicVolume: 50,
      sfxEnabled: true,
      sfxVolume: 50,
    });
    expect(manager.clickAudio.volume).toBe(0.5);
    expect(manager.hoverAudio.volume).toBe(0.5);
    expect(manager.unhoverAudio.volume).toBe(0.5);
    for (const p of [
      manager.lanyxNavigateAudio,
      manager.lanyxSelectAudio,
      manager.lanyxBackAudio,
      manager.lanyxToggleAudio,
      manager.lanyxErrorAudio,
    ]) {
      expect(p.volume).toBeCloseTo(0.4);
    }
  });

  it('logs refused playback and carries on', async () => {
    const { manager, bySrc, log } = setup();
    bySrc(SOUND_ASSETS.click).refuse = new Error('NotAllowedError');
    manager.playClick();
    await vi.waitFor(() => {
      expect(log.warn).toHaveBeenCalledWith('Audio playback blocked:', expect.any(Error));
    });
    manager.musicEnabled = false;
    manager.bgMusic.play = () => Promise.reject(new Error('no gesture'));
    manager.musicEnabled = true;
    await vi.waitFor(() => {
      expect(log.warn).toHaveBeenCalledWith('Autoplay blocked:', expect.any(Error));
    });
  });

  it('starts the music on the first gesture and stops waiting', () => {
    const { manager, bySrc } = setup();
    const g = gestureTarget();
    manager.startOnFirstGesture(g.target);
    g.fire('keydown');
    const music = bySrc(SOUND_ASSETS.phone);
    expect(music.plays).toBe(1);
    expect(g.count()).toBe(0);
    g.fire('click');
    expect(music.plays).toBe(1);
  });

  it('with music off at start, a click starts nothing; switching music on starts it at once', () => {
    const { manager, bySrc } = setup();
    const g = gestureTarget();
    manager.musicEnabled = false;
    manager.startOnFirstGesture(g.target);
    g.fire('click');
    const music = bySrc(SOUND_ASSETS.phone);
    expect(music.plays).toBe(0);
    expect(g.count()).toBe(2);
    manager.musicEnabled = true;
    expect(music.plays).toBe(1);
    manager.musicEnabled = false;
    expect(music.paused).toBe(true);
  });

  it('only starts or pauses music when the switch really changes', () => {
    const { manager, bySrc } = setup();
    const music = bySrc(SOUND_ASSETS.phone);
    manager.musicEnabled = true;
    manager.enabled = true;
    expect(music.plays).toBe(0);
    manager.enabled = false;
    expect(music.paused).toBe(true);
    manager.startBgMusic();
    expect(music.plays).toBe(0);
  });
});
