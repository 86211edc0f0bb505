// The operator access button and its account card (the "Citizen" dialog).

import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { openUrl } from '../platform/opener';
import { TorquelBadgeCanvas, type TorquelBadge } from '../session';
import { interfaceCues } from '../settings/soundManager';
import { Icon } from '../shared/Icon';
import { shortenSubject } from './rootRules';

export type MenuCues = Pick<
  typeof interfaceCues,
  'playClick' | 'playHover' | 'playUnhover' | 'playWarning'
>;

const COPIED_MS = 1600;

/** Copies through the clipboard, else through a hidden text field and the copy command. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Falls back below.
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.readOnly = true;
  field.setAttribute('aria-hidden', 'true');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  field.style.pointerEvents = 'none';
  document.body.appendChild(field);
  try {
    field.select();
    // The legacy copy command is the only other way to reach the clipboard here.
    // eslint-disable-next-line @typescript-eslint/no-deprecated
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    field.remove();
  }
}

export interface OperatorAccessProps {
  isAuthenticated: boolean;
  operatorName: string | null;
  subject: string | null;
  badge: TorquelBadge | null;
  signInUrl: string;
  /** The menu's sign-in operation (signs out when signed in). */
  onSignInOperation: () => void;
  cues?: MenuCues;
  copy?: (text: string) => Promise<boolean>;
}

export function OperatorAccess({
  isAuthenticated,
  operatorName,
  subject,
  badge,
  signInUrl,
  onSignInOperation,
  cues = interfaceCues,
  copy = copyText,
}: OperatorAccessProps) {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const cardId = useId();
  // Signing out closes the card for good, also when the session ended by itself while it was
  // open: the next sign-in starts with it closed.
  if (open && !isAuthenticated) setOpen(false);
  const cardOpen = open && isAuthenticated;

  const close = useCallback(() => {
    setOpen(false);
  }, []);

  useEffect(() => {
    if (!cardOpen) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (buttonRef.current?.contains(target) || cardRef.current?.contains(target)))
        return;
      setOpen(false);
    };
    // Capture phase on the window: the card's Escape comes before any other Escape handling.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('pointerdown', onPointerDown, true);
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, [cardOpen]);

  const hover = { onMouseEnter: cues.playHover, onMouseLeave: cues.playUnhover };

  if (!isAuthenticated) {
    return (
      <div className="access">
        <button
          type="button"
          className="access-button access-button--signed-out"
          {...hover}
          onClick={() => {
            cues.playClick();
            onSignInOperation();
          }}
        >
          <span>AUTHENTICATE</span>
          <Icon name="arrow-right" />
        </button>
      </div>
    );
  }

  return (
    <div className="access">
      <button
        ref={buttonRef}
        type="button"
        className="access-button"
        aria-haspopup="dialog"
        aria-expanded={cardOpen}
        aria-controls={cardOpen ? cardId : undefined}
        {...hover}
        onClick={() => {
          cues.playClick();
          setOpen((value) => !value);
        }}
      >
        <span className="access-status-dot" aria-hidden="true" />
        {operatorName ? (
          <>
            <span className="access-name">{operatorName}</span>
            {badge ? (
              <TorquelBadgeCanvas badge={badge} className="access-badge" label="Torquel badge" />
            ) : null}
          </>
        ) : (
          <span className="access-name">ONLINE</span>
        )}
        <Icon name="chevron-down" className={cardOpen ? 'icon--flipped' : undefined} />
      </button>
      {cardOpen ? (
        <AccountCardPanel
          ref={cardRef}
          id={cardId}
          subject={subject}
          cues={cues}
          copy={copy}
          onAuthSite={() => {
            cues.playClick();
            close();
            openUrl(signInUrl).catch((error: unknown) => {
              console.warn('[APP] Could not open the sign-in site.', error);
            });
          }}
          onSignOut={() => {
            cues.playClick();
            close();
            onSignInOperation();
          }}
        />
      ) : null}
    </div>
  );
}

interface AccountCardPanelProps {
  ref: React.Ref<HTMLDivElement>;
  id: string;
  subject: string | null;
  cues: MenuCues;
  copy: (text: string) => Promise<boolean>;
  onAuthSite: () => void;
  onSignOut: () => void;
}

function AccountCardPanel({
  ref,
  id,
  subject,
  cues,
  copy,
  onAuthSite,
  onSignOut,
}: AccountCardPanelProps) {
  const [copied, setCopied] = useState(false);
  const hover = { onMouseEnter: cues.playHover, onMouseLeave: cues.playUnhover };

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => {
      setCopied(false);
    }, COPIED_MS);
    return () => {
      clearTimeout(timer);
    };
  }, [copied]);

  return (
    <div ref={ref} id={id} className="account-card" role="dialog" aria-label="Citizen">
      <div className="account-row account-row--id">
        <div className="account-id">
          <span className="account-label">{copied ? 'COPIED' : 'QUENMOR ID'}</span>
          <span className="account-value" title={subject ?? undefined}>
            {subject ? shortenSubject(subject) : '--'}
          </span>
        </div>
        <button
          type="button"
          className="account-copy"
          aria-label="Copy Quenmor ID"
          disabled={!subject}
          {...hover}
          onClick={() => {
            if (!subject) return;
            cues.playClick();
            void copy(subject).then((ok) => {
              if (ok) setCopied(true);
              else cues.playWarning();
            });
          }}
        >
          <Icon name={copied ? 'check' : 'copy'} />
        </button>
      </div>
      <button type="button" className="account-row account-action" {...hover} onClick={onAuthSite}>
        <span>TAVRUNE AUTH</span>
        <Icon name="external" />
      </button>
      <button
        type="button"
        className="account-row account-action account-action--danger"
        {...hover}
        onClick={onSignOut}
      >
        <span>SIGN OUT</span>
        <Icon name="logout" />
      </button>
    </div>
  );
}
