// The Deck UI's own sound files, served from its origin.

export const SOUND_ASSETS = {
  click: '/assets/sound/click.wav',
  hover: '/assets/sound/hover.wav',
  unhover: '/assets/sound/unhover.wav',
  phone: '/assets/sound/phone.mp3',
  wap1: '/assets/sound/wap1.wav',
  'wap1.1': '/assets/sound/wap1.1.wav',
  'wap1.3': '/assets/sound/wap1.3.wav',
  wap2: '/assets/sound/wap2.wav',
  'wap2.2': '/assets/sound/wap2.2.wav',
  wap3: '/assets/sound/wap3.wav',
  wap4: '/assets/sound/wap4.wav',
  wap5: '/assets/sound/wap5.wav',
  wap7: '/assets/sound/wap7.wav',
} as const;

export type SoundName = keyof typeof SOUND_ASSETS;
