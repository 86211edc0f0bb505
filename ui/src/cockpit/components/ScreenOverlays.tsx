import type { ReactElement } from 'react';

export function SlotScreen({
  lines,
  phase,
}: {
  readonly lines: readonly string[];
  readonly phase: string;
}): ReactElement {
  const [title, ...rest] = lines;
  return (
    <div className={`console-screen slot-screen slot-${phase}`} role="status">
      <span className="screen-title">{title}</span>
      {rest.map((line, i) => (
        <span key={line} className={i === 0 ? 'screen-headline' : 'screen-line'}>
          {line}
        </span>
      ))}
    </div>
  );
}

export function SafeStateScreen({ skerritId }: { readonly skerritId: string }): ReactElement {
  return (
    <div className="console-screen safe-screen" role="status">
      <span className="screen-title">TAVRUNE SAFE STATE // {skerritId}</span>
      <span className="screen-headline">ROBOT IN STANDBY</span>
      <span className="screen-line">HELMBAY LOCKED</span>
      <span className="screen-status">
        <span className="lamp" aria-hidden="true" /> VIDEO UPLINK OFFLINE
      </span>
      <span className="screen-status">
        <span className="lamp" aria-hidden="true" /> EXTERNAL LIGHTING OFF
      </span>
      <span className="screen-line screen-hint">PRESS RESUME SYSTEMS TO RESTORE CONTROL</span>
    </div>
  );
}
