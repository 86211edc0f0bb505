import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { continueEntryFade } from './menuFrame';
import { BACKDROP_FADE, BACKDROP_SHOWN_AT, BACKDROP_SHOWN_CLASS } from './menuMark';
import { menuSkeletonMarkup } from './menuSkeleton';

const menuCss = readFileSync(
  join(dirname(fileURLToPath(import.meta.url)), '..', 'styles', 'menu.css'),
  'utf8',
);

/** The declarations of the rule whose selector is exactly `selector`. */
function rule(selector: string): string {
  const at = menuCss.indexOf(`\n${selector} {`);
  if (at < 0) throw new Error(`menu.css has no rule ${selector}`);
  return menuCss.slice(menuCss.indexOf('{', at) + 1, menuCss.indexOf('}', at));
}

describe("the backdrop's fade after the entry page's first frame", () => {
  afterEach(() => {
    document.documentElement.removeAttribute(BACKDROP_SHOWN_AT);
  });

  /** A backdrop element with these running animations. */
  function backdropWith(animations: { animationName: string; startTime: number | null }[]) {
    return { ownerDocument: document, getAnimations: () => animations } as unknown as Element;
  }

  it("sets the live backdrop's fade to start when the static one's did, and nothing else", () => {
    document.documentElement.setAttribute(BACKDROP_SHOWN_AT, '412.5');
    const fade = { animationName: BACKDROP_FADE, startTime: null };
    const band = { animationName: 'signal-drift', startTime: 90 };
    continueEntryFade(backdropWith([fade, band]));
    expect(fade.startTime).toBe(412.5);
    expect(band.startTime).toBe(90);
  });

  it.each([
    ['no start time (no entry page before it)', null],
    ['a start time that is no number', 'soon'],
  ])('leaves the fade alone with %s', (_, at) => {
    if (at !== null) document.documentElement.setAttribute(BACKDROP_SHOWN_AT, at);
    const fade = { animationName: BACKDROP_FADE, startTime: 1000 };
    continueEntryFade(backdropWith([fade]));
    expect(fade.startTime).toBe(1000);
  });

  it('does nothing without an element or without animations in the engine', () => {
    document.documentElement.setAttribute(BACKDROP_SHOWN_AT, '10');
    expect(() => {
      continueEntryFade(null);
      continueEntryFade({ ownerDocument: document } as unknown as Element);
    }).not.toThrow();
  });

  it('is what the style sheet draws: the static backdrop hidden until the class, then faded in', () => {
    const skeleton = document.createElement('div');
    skeleton.innerHTML = menuSkeletonMarkup();
    expect(skeleton.querySelector('.menu-screen--entry > .menu-backdrop')).not.toBeNull();
    expect(rule('.menu-screen--entry > .menu-backdrop')).toMatch(/visibility: hidden/);
    const shown = rule(`.${BACKDROP_SHOWN_CLASS} .menu-backdrop`);
    expect(shown).toMatch(/visibility: visible/);
    expect(shown).toMatch(new RegExp(`animation: ${BACKDROP_FADE} `));
    expect(menuCss).toContain(`@keyframes ${BACKDROP_FADE} {`);
  });
});
