// The one sound manager of the run: interface cues, the Lanyx panel's cues and the looping
// background music, on two channels (music, effects) with their own switch and level.

import { SOUND_ASSETS } from './soundAssets';

/** The part of an audio element the manager uses. */
export interface AudioPlayer {
  volume: number;
  loop: boolean;
  currentTime: number;
  preload: string;
  play(): Promise<void> | undefined;
  pause(): void;
}

export type AudioFactory = (src: string) => AudioPlayer;

export type InputEventType = 'click' | 'keydown' | 'pointermove' | 'pointerdown';

/** Where the manager listens for the first user gesture and the first input. */
export interface GestureTarget {
  addEventListener(type: InputEventType, listener: () => void): void;
  removeEventListener(type: InputEventType, listener: () => void): void;
}

/** The first pointer movement, press or key: the operator is about to use the console. */
const FIRST_INPUT: readonly InputEventType[] = ['pointermove', 'pointerdown', 'keydown'];

export interface Logger {
  warn(...args: unknown[]): void;
}

const LANYX_LEVEL = 0.8;

function clampLevel(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

export class SoundManager {
  readonly clickAudio: AudioPlayer;
  readonly hoverAudio: AudioPlayer;
  readonly unhoverAudio: AudioPlayer;
  readonly lanyxNavigateAudio: AudioPlayer;
  readonly lanyxSelectAudio: AudioPlayer;
  readonly lanyxBackAudio: AudioPlayer;
  readonly lanyxToggleAudio: AudioPlayer;
  readonly lanyxErrorAudio: AudioPlayer;
  readonly bgMusic: AudioPlayer;

  private enabledValue = true;
  private sfxEnabledValue = true;
  private musicEnabledValue = true;
  private sfxVolumeValue = 1;
  private musicVolumeValue = 0.5;
  private stopWaiting: (() => void) | null = null;
  private stopWaitingForInput: (() => void) | null = null;
  private loaded = false;
  private readonly players: AudioPlayer[] = [];

  constructor(
    createAudio: AudioFactory,
    private readonly log: Logger = console,
  ) {
    // The players exist from the start but load nothing until a sound is due or the operator
    // starts using the console (loadPlayers): a loaded player holds decoded sound and starts the
    // engine's audio service, which a console left alone on its menu does not need.
    const cue = (src: string) => {
      const player = createAudio(src);
      player.preload = 'none';
      this.players.push(player);
      return player;
    };
    this.clickAudio = cue(SOUND_ASSETS.click);
    this.hoverAudio = cue(SOUND_ASSETS.hover);
    this.unhoverAudio = cue(SOUND_ASSETS.unhover);
    this.lanyxNavigateAudio = cue(SOUND_ASSETS.wap1);
    this.lanyxSelectAudio = cue(SOUND_ASSETS.wap2);
    this.lanyxBackAudio = cue(SOUND_ASSETS.wap4);
    this.lanyxToggleAudio = cue(SOUND_ASSETS.wap5);
    this.lanyxErrorAudio = cue(SOUND_ASSETS.wap7);
    this.bgMusic = cue(SOUND_ASSETS.phone);
    this.bgMusic.loop = true;
    this.applySfxVolume();
    this.bgMusic.volume = this.musicVolumeValue;
  }

  get enabled(): boolean {
    return this.enabledValue;
  }

  set enabled(value: boolean) {
    if (value === this.enabledValue) return;
    this.enabledValue = value;
    this.followMusicSwitch(value);
  }

  get sfxEnabled(): boolean {
    return this.sfxEnabledValue;
  }

  set sfxEnabled(value: boolean) {
    this.sfxEnabledValue = value;
  }

  get musicEnabled(): boolean {
    return this.musicEnabledValue;
  }

  set musicEnabled(value: boolean) {
    if (value === this.musicEnabledValue) return;
    this.musicEnabledValue = value;
    this.followMusicSwitch(value);
  }

  get sfxVolume(): number {
    return this.sfxVolumeValue;
  }

  set sfxVolume(value: number) {
    this.sfxVolumeValue = clampLevel(value);
    this.applySfxVolume();
  }

  get musicVolume(): number {
    return this.musicVolumeValue;
  }

  set musicVolume(value: number) {
    this.musicVolumeValue = clampLevel(value);
    this.bgMusic.volume = this.musicVolumeValue;
  }

  playClick(): void {
    this.playCue(this.clickAudio);
  }

  playHover(): void {
    this.playCue(this.hoverAudio);
  }

  playUnhover(): void {
    this.playCue(this.unhoverAudio);
  }

  /** The warning cue is the unhover sound. */
  playWarning(): void {
    this.playCue(this.unhoverAudio);
  }

  playUpgrade(): void {
    this.playCue(this.clickAudio);
  }

  playBeep(): void {
    this.playCue(this.hoverAudio);
  }

  playLanyxNavigate(): void {
    this.playCue(this.lanyxNavigateAudio);
  }

  playLanyxSelect(): void {
    this.playCue(this.lanyxSelectAudio);
  }

  playLanyxBack(): void {
    this.playCue(this.lanyxBackAudio);
  }

  playLanyxToggle(): void {
    this.playCue(this.lanyxToggleAudio);
  }

  playLanyxError(): void {
    this.playCue(this.lanyxErrorAudio);
  }

  startBgMusic(): void {
    if (!this.enabledValue || !this.musicEnabledValue) return;
    this.start(this.bgMusic, 'Autoplay blocked:');
  }

  /** Pauses the music; it resumes where it stopped. */
  stopBgMusic(): void {
    this.bgMusic.pause();
  }

  /**
   * Waits for the first click or key press to start the music (the platform refuses music before
   * a user gesture). While music is switched off at a gesture it keeps waiting.
   */
  startOnFirstGesture(target: GestureTarget): () => void {
    this.stopWaiting?.();
    const onGesture = () => {
      if (!this.enabledValue || !this.musicEnabledValue) return;
      this.startBgMusic();
      stop();
    };
    const stop = () => {
      target.removeEventListener('click', onGesture);
      target.removeEventListener('keydown', onGesture);
      if (this.stopWaiting === stop) this.stopWaiting = null;
    };
    target.addEventListener('click', onGesture);
    target.addEventListener('keydown', onGesture);
    this.stopWaiting = stop;
    return stop;
  }

  /**
   * Loads every player so that cues sound without delay from now on. Runs once: when the first
   * sound is due, or at the first input that loadOnFirstInput saw.
   */
  loadPlayers(): void {
    if (this.loaded) return;
    this.loaded = true;
    this.stopWaitingForInput?.();
    for (const player of this.players) player.preload = 'auto';
  }

  /**
   * Loads the players at the first pointer movement, press or key press, ahead of the first cue,
   * unless every sound is switched off at that moment (then it waits for the next input).
   */
  loadOnFirstInput(target: GestureTarget): () => void {
    this.stopWaitingForInput?.();
    const onInput = () => {
      if (!this.enabledValue || (!this.sfxEnabledValue && !this.musicEnabledValue)) return;
      this.loadPlayers();
    };
    const stop = () => {
      for (const type of FIRST_INPUT) target.removeEventListener(type, onInput);
      if (this.stopWaitingForInput === stop) this.stopWaitingForInput = null;
    };
    if (this.loaded) return stop;
    for (const type of FIRST_INPUT) target.addEventListener(type, onInput);
    this.stopWaitingForInput = stop;
    return stop;
  }

  private followMusicSwitch(on: boolean): void {
    if (on) this.startBgMusic();
    else this.stopBgMusic();
  }

  private applySfxVolume(): void {
    const level = this.sfxVolumeValue;
    this.clickAudio.volume = level;
    this.hoverAudio.volume = level;
    this.unhoverAudio.volume = level;
    const lanyx = level * LANYX_LEVEL;
    this.lanyxNavigateAudio.volume = lanyx;
    this.lanyxSelectAudio.volume = lanyx;
    this.lanyxBackAudio.volume = lanyx;
    this.lanyxToggleAudio.volume = lanyx;
    this.lanyxErrorAudio.volume = lanyx;
  }

  private playCue(player: AudioPlayer): void {
    if (!this.enabledValue || !this.sfxEnabledValue) return;
    // A cue played again while it still sounds starts over.
    player.currentTime = 0;
    this.start(player, 'Audio playback blocked:');
  }

  private start(player: AudioPlayer, refusal: string): void {
    this.loadPlayers();
    try {
      const playing = player.play();
      if (playing) {
        playing.catch((reason: unknown) => {
          this.log.warn(refusal, reason);
        });
      }
    } catch (reason) {
      this.log.warn(refusal, reason);
    }
  }
}

/** Audio elements of the web view; a silent stand-in where the platform has none. */
export function browserAudio(src: string): AudioPlayer {
  if (typeof Audio === 'function') return new Audio(src);
  return {
    volume: 1,
    loop: false,
    currentTime: 0,
    preload: 'none',
    play: () => Promise.resolve(),
    pause: () => undefined,
  };
}

let instance: SoundManager | null = null;

/** The sound manager of this run, created on first use. */
export function soundManager(): SoundManager {
  instance ??= new SoundManager(browserAudio);
  return instance;
}

/** Applies the audio members of the system settings (levels 0..100). */
export function applyAudioSettings(
  manager: SoundManager,
  settings: { musicEnabled: boolean; musicVolume: number; sfxEnabled: boolean; sfxVolume: number },
): void {
  manager.musicVolume = settings.musicVolume / 100;
  manager.sfxVolume = settings.sfxVolume / 100;
  manager.musicEnabled = settings.musicEnabled;
  manager.sfxEnabled = settings.sfxEnabled;
}

// The cues every screen plays, bound to the one manager.
export const playClick = (): void => {
  soundManager().playClick();
};
export const playHover = (): void => {
  soundManager().playHover();
};
export const playUnhover = (): void => {
  soundManager().playUnhover();
};
export const playWarning = (): void => {
  soundManager().playWarning();
};
export const playUpgrade = (): void => {
  soundManager().playUpgrade();
};
export const playBeep = (): void => {
  soundManager().playBeep();
};
export const playLanyxNavigate = (): void => {
  soundManager().playLanyxNavigate();
};
export const playLanyxSelect = (): void => {
  soundManager().playLanyxSelect();
};
export const playLanyxBack = (): void => {
  soundManager().playLanyxBack();
};
export const playLanyxToggle = (): void => {
  soundManager().playLanyxToggle();
};
export const playLanyxError = (): void => {
  soundManager().playLanyxError();
};

/** The interface cues as one object (for screens that take their cues as a parameter). */
export const interfaceCues = {
  playClick,
  playHover,
  playUnhover,
  playWarning,
  playUpgrade,
} as const;
