import {
  driveDirection,
  isArrowKey,
  isBrakeKey,
  isEscapeKey,
  keyName,
  type Direction,
  type KeyLike,
} from './keys';

export interface KeyEventLike extends KeyLike {
  readonly repeat: boolean;
  readonly ctrlKey?: boolean;
  readonly altKey?: boolean;
  readonly metaKey?: boolean;
}

/** Where the keyboard focus is, as far as the dispatch cares. */
export type FocusKind = 'editable' | 'slider' | 'other';

export interface KeyDispatchPorts {
  speakerDialogOpen(): boolean;
  setupDialogOpen(): boolean;
  closeSetupDialog(): void;
  /** The Lanyx panel shows its device list or menus and takes the keys. */
  lanyxTakesKeys(): boolean;
  /** Answers whether the key's default action is to be prevented. */
  lanyxKeyDown(event: KeyEventLike, name: string, inEditable: boolean): boolean;
  /** The Lanyx panel is shown at all (release handling). */
  lanyxShown(): boolean;
  /** Left Arrow or Enter (by name) was released: its soft key goes dark. */
  lanyxReleaseSoftKey(name: string): void;
  focus(): FocusKind;
  leave(): void;
  shortcutKeyDown(event: KeyEventLike, name: string): boolean;
  shortcutKeyUp(event: KeyEventLike, name: string): boolean;
  isShortcutKey(name: string): boolean;
  engageBrake(): void;
  releaseBrake(): void;
  startDirection(direction: Direction, source: string): void;
  stopDirection(direction: Direction, source: string): void;
}

/** What the caller should do with the browser's default action. */
export type KeyOutcome = 'default' | 'prevent';

/** Key press, dispatched at window level in a fixed order; the first step that applies wins. */
export function dispatchKeyDown(ports: KeyDispatchPorts, event: KeyEventLike): KeyOutcome {
  if (ports.speakerDialogOpen()) return 'default';
  if (ports.setupDialogOpen()) {
    if (isEscapeKey(event)) {
      ports.closeSetupDialog();
      return 'prevent';
    }
    return 'default';
  }
  const name = keyName(event);
  const focus = ports.focus();
  if (ports.lanyxTakesKeys()) {
    return ports.lanyxKeyDown(event, name, focus === 'editable') ? 'prevent' : 'default';
  }
  if (isEscapeKey(event)) {
    if (!event.repeat) ports.leave();
    return 'prevent';
  }
  if (focus === 'editable') return 'default';
  if (ports.shortcutKeyDown(event, name)) return 'prevent';
  if (focus === 'slider' && isArrowKey(name)) return 'default';
  if (isBrakeKey(event)) {
    if (!event.repeat) ports.engageBrake();
    return 'prevent';
  }
  const direction = driveDirection(name);
  if (direction) {
    ports.startDirection(direction, `key:${name}`);
    return 'prevent';
  }
  return 'default';
}

/** Key release; keyboard commands see every release first so a held command always lets go. */
export function dispatchKeyUp(ports: KeyDispatchPorts, event: KeyEventLike): KeyOutcome {
  const name = keyName(event);
  if (ports.shortcutKeyUp(event, name)) return 'prevent';
  if (ports.setupDialogOpen() || ports.speakerDialogOpen()) return 'default';
  const focus = ports.focus();
  const direction = driveDirection(name);
  if (focus === 'editable') {
    // Typing goes to the field, but a brake or drive key held from before is still let go.
    if (isBrakeKey(event)) ports.releaseBrake();
    else if (direction) ports.stopDirection(direction, `key:${name}`);
    return 'default';
  }
  if (ports.isShortcutKey(name)) return 'prevent';
  if (ports.lanyxShown()) {
    if (name === 'ARROWLEFT' || name === 'ENTER') ports.lanyxReleaseSoftKey(name);
    else if (name === 'ARROWUP' || name === 'ARROWDOWN') {
      // A drive key pressed before the panel opened is still released.
      if (direction) ports.stopDirection(direction, `key:${name}`);
    }
    return 'default';
  }
  if (isBrakeKey(event)) {
    ports.releaseBrake();
    return 'prevent';
  }
  if (focus === 'slider' && isArrowKey(name)) return 'default';
  if (direction) {
    ports.stopDirection(direction, `key:${name}`);
    return 'prevent';
  }
  return 'default';
}

/** A text field, text area, selection list or editable content; a slider is not one. */
export function focusKindOf(element: Element | null): FocusKind {
  if (!element) return 'other';
  const tag = element.tagName;
  if (tag === 'INPUT') {
    const type = (element as HTMLInputElement).type;
    if (type === 'range') return 'slider';
    const nonText = ['button', 'checkbox', 'radio', 'submit', 'reset', 'image', 'file', 'color'];
    return nonText.includes(type) ? 'other' : 'editable';
  }
  if (tag === 'TEXTAREA' || tag === 'SELECT') return 'editable';
  if ((element as HTMLElement).isContentEditable) return 'editable';
  if (element.getAttribute('role') === 'slider') return 'slider';
  return 'other';
}
