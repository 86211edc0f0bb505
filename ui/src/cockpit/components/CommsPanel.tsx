import { useState, type ReactElement } from 'react';

import { useCues } from '../../shared/cues';

// A local notepad styled as a radio log: nothing is sent anywhere and it lives as long as the
// cockpit.

type Channel = 'crew' | 'local' | 'system';
type MessageTone = 'operator' | 'network' | 'system';

interface CommsMessage {
  readonly id: number;
  readonly author: string;
  readonly callSign: string;
  readonly time: string;
  readonly body: string;
  readonly tone: MessageTone;
}

const CHANNELS: readonly Channel[] = ['crew', 'local', 'system'];

function initialMessages(): Record<Channel, CommsMessage[]> {
  return {
    crew: [
      {
        id: 1,
        author: 'MARREN VOSS',
        callSign: 'DECK // LEAD',
        time: '06:42',
        body: 'Morning shift on deck. Yard gate 3 is open for test runs.',
        tone: 'operator',
      },
      {
        id: 2,
        author: 'ILKA TORR',
        callSign: 'DECK // FIELD',
        time: '06:51',
        body: 'Charging bay B is free again. Park there when you finish.',
        tone: 'operator',
      },
      {
        id: 3,
        author: 'MARREN VOSS',
        callSign: 'DECK // LEAD',
        time: '07:05',
        body: 'Keep the beams low near the market stalls, please.',
        tone: 'operator',
      },
    ],
    local: [
      {
        id: 4,
        author: 'QUAY RELAY',
        callSign: 'NET // HARBOUR',
        time: '06:30',
        body: 'Fog on the lower quay until mid-morning. Expect weaker signal near the cranes.',
        tone: 'network',
      },
      {
        id: 5,
        author: 'WARD 7 POST',
        callSign: 'NET // WARD 7',
        time: '07:12',
        body: 'Street cleaning on Lantern Row from 08:00.',
        tone: 'network',
      },
    ],
    system: [
      {
        id: 6,
        author: 'HELMBAY',
        callSign: 'SYS // DECK',
        time: '06:00',
        body: 'Deck console started. Hub link checks passed.',
        tone: 'system',
      },
      {
        id: 7,
        author: 'HELMBAY',
        callSign: 'SYS // DECK',
        time: '06:00',
        body: 'Crew log is local to this console and is cleared when you leave.',
        tone: 'system',
      },
    ],
  };
}

const two = (n: number) => String(n).padStart(2, '0');

export function CommsPanel({
  now = () => new Date(),
}: {
  readonly now?: () => Date;
}): ReactElement {
  const cues = useCues();
  const [channel, setChannel] = useState<Channel>('crew');
  const [messages, setMessages] = useState(initialMessages);
  const [draft, setDraft] = useState('');
  const [nextId, setNextId] = useState(100);
  const name = channel.toUpperCase();

  const send = () => {
    if (draft.trim() === '') return;
    cues.playClick();
    const at = now();
    const message: CommsMessage = {
      id: nextId,
      author: 'YOU',
      callSign: 'DECK // OPERATOR',
      time: `${two(at.getHours())}:${two(at.getMinutes())}`,
      body: draft,
      tone: 'operator',
    };
    setNextId(nextId + 1);
    setMessages((prev) => ({ ...prev, [channel]: [...prev[channel], message] }));
    setDraft('');
  };

  return (
    <section className="comms" aria-label="Crew chat">
      <div className="comms-tabs" role="tablist" aria-label="Chat channels">
        {CHANNELS.map((c) => (
          <button
            key={c}
            type="button"
            role="tab"
            aria-selected={c === channel}
            className={`comms-tab${c === channel ? ' is-current' : ''}`}
            onClick={() => {
              cues.playClick();
              setChannel(c);
            }}
          >
            {c.toUpperCase()} <span className="comms-count">{two(messages[c].length)}</span>
          </button>
        ))}
      </div>
      <div className="comms-channel" role="tabpanel" aria-label={`${name} channel`}>
        <ol className="comms-log">
          {messages[channel].map((m) => (
            <li key={m.id} className={`comms-message tone-${m.tone}`}>
              <span className="comms-meta">
                <span className="comms-author">{m.author}</span>
                <span className="comms-call">{m.callSign}</span>
                <span className="comms-time">{m.time}</span>
              </span>
              <span className="comms-body">{m.body}</span>
            </li>
          ))}
        </ol>
      </div>
      <form
        className="comms-composer"
        onSubmit={(event) => {
          event.preventDefault();
          send();
        }}
      >
        <span className="comms-prompt" aria-hidden="true">
          &gt;
        </span>
        <input
          type="text"
          value={draft}
          placeholder={`MESSAGE ${name} CHANNEL`}
          aria-label={`Message ${channel} channel`}
          onChange={(event) => {
            setDraft(event.currentTarget.value);
          }}
        />
        <button type="submit" aria-label="Send mock message" disabled={draft.trim() === ''}>
          SEND
        </button>
      </form>
    </section>
  );
}
