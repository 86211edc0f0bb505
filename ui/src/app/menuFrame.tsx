// The parts of the main menu that need no state: backdrop, brand, title, the navigation list and
// the footer. The live menu and the entry page's static copy of it (menuSkeleton) are both built
// from them, so the two cannot drift apart.

import { DECK_VERSION } from '../platform/app';
import { Icon, type IconName } from '../shared/Icon';
import { BACKDROP_FADE, BACKDROP_SHOWN_AT, MENU_TEXT_MARK } from './menuMark';

export type MenuChoice = 'cockpit' | 'workshop' | 'map' | 'settings' | 'exit';

interface Entry {
  choice: MenuChoice;
  title: string;
  description: string;
  icon: IconName;
}

export const MENU_ENTRIES: readonly Entry[] = [
  {
    choice: 'cockpit',
    title: 'SKERRIT CONTROL',
    description: 'VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS',
    icon: 'control',
  },
  {
    choice: 'workshop',
    title: 'UPGRADE WORKSHOP',
    description: 'BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION',
    icon: 'workshop',
  },
  {
    choice: 'map',
    title: 'QUENMOR MAP',
    description: 'VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN TAVRUNE',
    icon: 'map',
  },
  {
    choice: 'settings',
    title: 'HELMBAY SETTINGS',
    description: 'ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS',
    icon: 'settings',
  },
  {
    choice: 'exit',
    title: 'EXIT APP',
    description: 'TERMINATE SESSION, KEEP SKERRIT ONLINE, DISABLE LIVE VIDEO',
    icon: 'exit',
  },
];

// The first entry's title carries the paint-timing mark that start-up measurements wait for.
const MENU_TEXT_TIMING: Record<string, string> = { elementtiming: MENU_TEXT_MARK };

/**
 * The backdrop fades in once, after the entry page's static menu has painted its text. The live
 * menu's backdrop replaces the static one, perhaps in the middle of that fade: its own fade is set
 * to start when the static one's did, so it carries on from where that one was (and is long over
 * when the menu is shown again later). Without the entry page's start time there is nothing to
 * take up.
 */
export function continueEntryFade(element: Element | null): void {
  if (!element || typeof element.getAnimations !== 'function') return;
  const at = element.ownerDocument.documentElement.getAttribute(BACKDROP_SHOWN_AT);
  const startTime = at === null ? NaN : Number(at);
  if (!Number.isFinite(startTime)) return;
  for (const animation of element.getAnimations()) {
    if ('animationName' in animation && animation.animationName === BACKDROP_FADE) {
      animation.startTime = startTime;
    }
  }
}

export function MenuBackdrop() {
  return (
    <div className="menu-backdrop" aria-hidden="true" ref={continueEntryFade}>
      <div className="menu-hero" />
      <div className="menu-gradient" />
      <div className="menu-noise" />
      <div className="menu-signal-band" />
    </div>
  );
}

export function MenuBrand() {
  return (
    <div className="brand">
      <img className="brand-logo" src="/assets/logo.svg" alt="" width="40" height="40" />
      <span className="brand-word">TAVRUNE</span>
    </div>
  );
}

export function MenuIntro() {
  return (
    <div className="menu-intro">
      <span className="menu-kicker">REMOTE FIELD OPERATIONS</span>
      <h1 className="menu-title">HELMBAY</h1>
    </div>
  );
}

export interface MenuNavigationProps {
  onEnter?: () => void;
  onLeave?: () => void;
  onChoose?: (choice: MenuChoice) => void;
  /**
   * The entries as still pictures of themselves (the entry page's copy): the same look, but no
   * buttons, so nothing can press, focus or find them before the live menu is in place.
   */
  still?: boolean;
}

export function MenuNavigation({ onEnter, onLeave, onChoose, still = false }: MenuNavigationProps) {
  return (
    <nav className="menu-nav" aria-label="Helmbay navigation">
      <ul>
        {MENU_ENTRIES.map((entry, index) => {
          const className = entry.choice === 'exit' ? 'nav-entry nav-entry--exit' : 'nav-entry';
          const inside = (
            <>
              <span className="nav-index" aria-hidden="true">
                {String(index + 1).padStart(2, '0')}
              </span>
              <Icon name={entry.icon} className="nav-icon" />
              <span className="nav-text">
                <span className="nav-title" {...(index === 0 ? MENU_TEXT_TIMING : {})}>
                  {entry.title}
                </span>
                <span className="nav-description">{entry.description}</span>
              </span>
              <Icon name="arrow-right" className="nav-arrow" />
            </>
          );
          return (
            <li key={entry.choice}>
              {still ? (
                <div className={className}>{inside}</div>
              ) : (
                <button
                  type="button"
                  className={className}
                  onMouseEnter={onEnter}
                  onMouseLeave={onLeave}
                  onClick={() => {
                    onChoose?.(entry.choice);
                  }}
                >
                  {inside}
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </nav>
  );
}

export function MenuFooter() {
  return (
    <footer className="menu-footer">
      <span>TAVRUNE HELMBAY // v{DECK_VERSION}</span>
    </footer>
  );
}
