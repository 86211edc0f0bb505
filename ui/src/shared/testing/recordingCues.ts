// Interface cues that write down what they played, in order, for screen tests.

export interface RecordingCues {
  playClick(): void;
  playHover(): void;
  playUnhover(): void;
  playWarning(): void;
  playUpgrade(): void;
  /** Names of the cues played so far: "click", "hover", "unhover", "warning", "upgrade". */
  readonly heard: string[];
}

export function recordingCues(): RecordingCues {
  const heard: string[] = [];
  const cue = (name: string) => () => {
    heard.push(name);
  };
  return {
    heard,
    playClick: cue('click'),
    playHover: cue('hover'),
    playUnhover: cue('unhover'),
    playWarning: cue('warning'),
    playUpgrade: cue('upgrade'),
  };
}
