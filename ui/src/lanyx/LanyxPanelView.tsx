import {
  forwardRef,
  useEffect,
  useLayoutEffect,
  useRef,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react';

import { formatAmount, formatExpiry, signalBars, signalGauge, terminalLines } from './display';
import type { LanyxSnapshot, LanyxView } from './panel';
import { QrCodeGrid } from './QrCodeGrid';

const NBSP = '\u00a0';
const SHUTTLE_CELLS = 9;
const SHUTTLE_PACKETS = 4;

function listName(view: LanyxView): string {
  switch (view) {
    case 'roster':
      return 'Detected Lanyx devices';
    case 'request':
      return 'Incoming Lanyx request';
    case 'transit':
      return 'Lanyx data exchange in progress';
    case 'menu':
    case 'input':
    case 'toggle':
    case 'payment':
    case 'feedback':
      return 'Lanyx Cloud Menu';
  }
}

function heading(s: LanyxSnapshot): string {
  const label = s.activeItem.label;
  switch (s.view) {
    case 'roster':
      return 'LANYX NETWORK';
    case 'request':
      return 'LANYX NETWORK // REQUEST';
    case 'transit':
      return s.transit?.heading ?? 'LANYX NETWORK // LINK';
    case 'menu':
      return [s.cloudDeviceName, ...s.menuPath.map((item) => item.label)].join(' // ');
    case 'input':
      return `${s.cloudDeviceName} // ${label} // INPUT`;
    case 'toggle':
      return `${s.cloudDeviceName} // ${label} // TOGGLE`;
    case 'payment':
      return `${s.cloudDeviceName} // ${label} // PAYMENT`;
    case 'feedback':
      return `${s.cloudDeviceName} // ${label} // RESULT`;
  }
}

/** Text behind the terminal's ">" prompt, one line per line break. */
function TerminalLines({ texts }: { texts: readonly string[] }): ReactElement {
  return (
    <>
      {terminalLines(texts).map((line, index) => (
        <div key={index} className="lanyx-line">
          <span className="lanyx-prompt" aria-hidden="true">
            &gt;
          </span>
          <span>{line}</span>
        </div>
      ))}
    </>
  );
}

function TwoWaySwitch(props: {
  label: string;
  on: boolean;
  top: string;
  bottom: string;
}): ReactElement {
  return (
    <div className="lanyx-line lanyx-switch-line">
      <span className="lanyx-prompt" aria-hidden="true">
        &gt;
      </span>
      <div className="lanyx-switch" role="switch" aria-checked={props.on} aria-label={props.label}>
        <span className={props.on ? 'is-chosen' : undefined}>{props.top}</span>
        <span className={props.on ? undefined : 'is-chosen'}>{props.bottom}</span>
      </div>
    </div>
  );
}

function Shuttle(): ReactElement {
  return (
    <div className="lanyx-shuttle" aria-hidden="true">
      <span className="lanyx-shuttle-end" />
      <span className="lanyx-shuttle-track">
        {Array.from({ length: SHUTTLE_CELLS }, (_, index) => (
          <span key={index} className="lanyx-shuttle-cell" />
        ))}
        {Array.from({ length: SHUTTLE_PACKETS }, (_, index) => (
          <span key={index} className={`lanyx-packet lanyx-packet-${index + 1}`} />
        ))}
      </span>
    </div>
  );
}

interface RowProps {
  id: string;
  active: boolean;
  selected: boolean;
  children: ReactNode;
}

const Row = forwardRef<HTMLDivElement, RowProps>(function Row(props, ref) {
  return (
    <div
      ref={ref}
      id={props.id}
      role="option"
      aria-selected={props.selected}
      className={`lanyx-row${props.active ? ' is-active' : ''}${props.selected ? ' is-selected' : ''}`}
    >
      <span className="lanyx-cursor" aria-hidden="true">
        {props.active ? '>' : NBSP}
      </span>
      {props.children}
    </div>
  );
});

function Body({
  s,
  activeRowRef,
}: {
  s: LanyxSnapshot;
  activeRowRef: RefObject<HTMLDivElement | null>;
}): ReactElement {
  switch (s.view) {
    case 'roster':
      if (s.devices.length === 0) return <TerminalLines texts={['NO DEVICES FOUND']} />;
      return (
        <>
          {s.devices.map((device, index) => {
            const bars = signalBars(device.rssi);
            const active = index === s.cursorIndex;
            return (
              <Row
                key={device.id}
                ref={active ? activeRowRef : undefined}
                id={`lanyx-device-${index}`}
                active={active}
                selected={device.id === s.selectedDeviceId}
              >
                <span className="lanyx-row-main">
                  <strong>{device.name ?? device.id}</strong>
                  <small>{device.id}</small>
                </span>
                <span
                  className="lanyx-gauge"
                  role="img"
                  aria-label={`Signal strength ${bars} of 4`}
                >
                  {signalGauge(bars)}
                </span>
              </Row>
            );
          })}
        </>
      );
    case 'request':
      return (
        <>
          <TerminalLines
            texts={[
              'CHAT REQUEST',
              `FROM // ${s.incomingRequest?.sender.name ?? 'UNKNOWN'}`,
              'ACCEPT?',
            ]}
          />
          <TwoWaySwitch
            label="Chat request response"
            on={s.incomingRequestAccepted}
            top="ACCEPT"
            bottom="DECLINE"
          />
        </>
      );
    case 'transit':
      return (
        <>
          <div role="status">
            <TerminalLines texts={[s.transit?.operation ?? 'REQUEST // WAIT']} />
          </div>
          <Shuttle />
        </>
      );
    case 'menu':
      if (s.visibleItems.length === 0) return <TerminalLines texts={['NO MENU ITEMS']} />;
      return (
        <>
          {s.visibleItems.map((item, index) => {
            const active = index === s.cloudCursorIndex;
            return (
              <Row
                key={`${item.id}-${index}`}
                ref={active ? activeRowRef : undefined}
                id={`lanyx-item-${index}`}
                active={active}
                selected={active}
              >
                <span className="lanyx-row-main">
                  <strong>{item.label}</strong>
                </span>
                <span className="lanyx-row-label">{item.rowLabel ?? ''}</span>
              </Row>
            );
          })}
        </>
      );
    case 'input': {
      const invalid = s.inputDraft !== '' && !s.inputIsValid;
      return (
        <>
          <TerminalLines texts={s.activeInput?.prompt ?? []} />
          <div
            className={`lanyx-line lanyx-entry ${s.inputIsValid ? 'is-valid' : 'is-incomplete'}`}
            role="textbox"
            aria-readonly="true"
            aria-label={`${s.activeItem.label} input`}
            aria-invalid={invalid}
          >
            <span className="lanyx-prompt" aria-hidden="true">
              &gt;
            </span>
            <span className="lanyx-entry-text">{s.inputDraft}</span>
            <span className="lanyx-caret" aria-hidden="true">
              _
            </span>
          </div>
        </>
      );
    }
    case 'toggle':
      return (
        <>
          <TerminalLines texts={[s.activeItem.label]} />
          <TwoWaySwitch
            label={`${s.activeItem.label} state`}
            on={s.toggleDraft}
            top="ON"
            bottom="OFF"
          />
        </>
      );
    case 'payment': {
      const intent = s.paymentIntent;
      const expiry = intent ? formatExpiry(intent.expiresAt) : null;
      return (
        <>
          <TerminalLines
            texts={[
              intent ? formatAmount(intent.amountCents) : '€ 0.00',
              s.activeItem.label,
              expiry ? `EXPIRES // ${expiry}` : 'PAYMENT INTENT',
            ]}
          />
          <div className="lanyx-qr-frame">
            {s.paymentQr ? (
              <QrCodeGrid symbol={s.paymentQr} />
            ) : (
              <TerminalLines texts={['[ERR] QR UNAVAILABLE']} />
            )}
          </div>
          <TerminalLines texts={['[ ENTER ] CHECK PAYMENT']} />
        </>
      );
    }
    case 'feedback':
      return <TerminalLines texts={s.feedback} />;
  }
}

/**
 * The scroll that keeps a row in view: up by the overlap when it lies above the visible part,
 * down by the overlap when below, none otherwise.
 */
export function scrollToKeepInView(
  viewTop: number,
  viewHeight: number,
  rowTop: number,
  rowHeight: number,
): number {
  if (rowTop < viewTop) return rowTop;
  if (rowTop + rowHeight > viewTop + viewHeight) return rowTop + rowHeight - viewHeight;
  return viewTop;
}

export interface LanyxPanelViewProps {
  snapshot: LanyxSnapshot;
}

/** The Lanyx panel: a keyboard-driven list box whose views follow the panel state. */
export const LanyxPanelView = forwardRef<HTMLDivElement, LanyxPanelViewProps>(
  function LanyxPanelView({ snapshot: s }, ref) {
    const bodyRef = useRef<HTMLDivElement | null>(null);
    const activeRowRef = useRef<HTMLDivElement | null>(null);
    const listsRows = s.view === 'roster' || s.view === 'menu';
    const activeId =
      s.view === 'roster' && s.devices.length > 0
        ? `lanyx-device-${s.cursorIndex}`
        : s.view === 'menu' && s.visibleItems.length > 0
          ? `lanyx-item-${s.cloudCursorIndex}`
          : undefined;

    // The wheel does not scroll the list; the focused row decides what is in view.
    useEffect(() => {
      const body = bodyRef.current;
      if (!body) return;
      const block = (event: WheelEvent): void => {
        event.preventDefault();
      };
      body.addEventListener('wheel', block, { passive: false });
      return () => {
        body.removeEventListener('wheel', block);
      };
    }, []);

    useLayoutEffect(() => {
      const body = bodyRef.current;
      const row = activeRowRef.current;
      if (!body || !row || !listsRows) return;
      // The body is the rows' offset parent, so offsets are measured inside it.
      const next = scrollToKeepInView(
        body.scrollTop,
        body.clientHeight,
        row.offsetTop,
        row.offsetHeight,
      );
      if (next !== body.scrollTop) body.scrollTop = next;
    }, [listsRows, s.view, s.cursorIndex, s.cloudCursorIndex, s.visibleItems]);

    return (
      <div
        ref={ref}
        className={`lanyx-screen lanyx-panel view-${s.view}`}
        role="listbox"
        tabIndex={-1}
        aria-label={listName(s.view)}
        aria-busy={s.view === 'transit'}
        aria-activedescendant={activeId}
      >
        <div className="lanyx-heading">{heading(s)}</div>
        <div ref={bodyRef} className="lanyx-body">
          <Body s={s} activeRowRef={activeRowRef} />
        </div>
        <div className="lanyx-softkeys" role="group" aria-label="Lanyx keyboard controls">
          <span className={`lanyx-softkey${s.pressedSoftKey === 'back' ? ' is-lit' : ''}`}>
            <span aria-hidden="true">◄</span> BACK
          </span>
          <span className={`lanyx-softkey${s.pressedSoftKey === 'enter' ? ' is-lit' : ''}`}>
            ENTER
          </span>
        </div>
      </div>
    );
  },
);
