// The settings screen's licence module: the fonts and libraries inside the console and the
// system libraries the Shell links, each with its licence, the bundled ones with their full
// texts. The list is read the first time the operator opens the module.

import { useEffect, useId, useState } from 'react';
import { loadLicenceList, type LicenceEntry, type LicenceKind } from './licences';
import type { interfaceCues } from './soundManager';

type Cues = Pick<typeof interfaceCues, 'playClick' | 'playHover' | 'playUnhover'>;

type ListState =
  | { phase: 'closed' | 'loading' }
  | { phase: 'ready'; entries: LicenceEntry[] }
  | { phase: 'failed' };

const GROUPS: { kind: LicenceKind; title: string; note?: string }[] = [
  { kind: 'font', title: 'FONTS' },
  { kind: 'library', title: 'LIBRARIES' },
  {
    kind: 'system',
    title: 'SYSTEM LIBRARIES',
    note: 'Linked from the operating system; their licence texts are installed with them.',
  },
];

function Entry({ entry }: { entry: LicenceEntry }) {
  const head = (
    <>
      <span className="licence-name">{entry.name}</span>
      {entry.version ? <span className="licence-version">{entry.version}</span> : null}
      <span className="licence-id">{entry.licence}</span>
    </>
  );
  if (entry.text === '') {
    return (
      <li className="licence">
        <div className="licence-head">{head}</div>
      </li>
    );
  }
  return (
    <li className="licence">
      <details>
        <summary className="licence-head">{head}</summary>
        <pre className="licence-text" tabIndex={0} aria-label={`Licence text of ${entry.name}`}>
          {entry.text}
        </pre>
      </details>
    </li>
  );
}

export function ThirdPartyLicences({
  cues,
  load = loadLicenceList,
}: {
  cues: Cues;
  load?: () => Promise<LicenceEntry[]>;
}) {
  const [state, setState] = useState<ListState>({ phase: 'closed' });
  const headingId = useId();
  const panelId = useId();
  const open = state.phase !== 'closed';

  useEffect(() => {
    if (state.phase !== 'loading') return;
    let current = true;
    load().then(
      (entries) => {
        if (current) setState({ phase: 'ready', entries });
      },
      () => {
        if (current) setState({ phase: 'failed' });
      },
    );
    return () => {
      current = false;
    };
  }, [state.phase, load]);

  return (
    <section className="module module--licences" aria-labelledby={headingId}>
      <header className="module-head">
        <div>
          <span className="module-index">ABOUT</span>
          <h2 id={headingId} className="module-title">
            LICENCES
          </h2>
          <p className="module-subtitle">Third-party fonts and software in this console</p>
        </div>
        <button
          type="button"
          className="licence-toggle"
          aria-expanded={open}
          aria-controls={panelId}
          onMouseEnter={cues.playHover}
          onMouseLeave={cues.playUnhover}
          onClick={() => {
            cues.playClick();
            setState(open ? { phase: 'closed' } : { phase: 'loading' });
          }}
        >
          {open ? 'HIDE' : 'SHOW'}
        </button>
      </header>
      <div id={panelId} hidden={!open}>
        {state.phase === 'loading' ? <p className="field-hint">READING LICENCE LIST…</p> : null}
        {state.phase === 'failed' ? (
          <p className="field-hint licence-error" role="alert">
            LICENCE LIST UNAVAILABLE
          </p>
        ) : null}
        {state.phase === 'ready'
          ? GROUPS.map(({ kind, title, note }) => {
              const entries = state.entries.filter((entry) => entry.kind === kind);
              if (entries.length === 0) return null;
              return (
                <div key={kind} className="licence-group">
                  <h3 className="module-label">{title}</h3>
                  <ul className="licence-list">
                    {entries.map((entry) => (
                      <Entry key={entry.name} entry={entry} />
                    ))}
                  </ul>
                  {note ? <p className="field-hint">{note}</p> : null}
                </div>
              );
            })
          : null}
      </div>
    </section>
  );
}
