// The element-timing identifier on the main menu's first entry title: the moment the operator can
// read the menu. Start-up measurements wait for it, and the entry page starts the application's
// script once the static menu's copy has been painted.
export const MENU_TEXT_MARK = 'main-menu';

// The static menu's first frame holds its text and entries over the page's base colour only:
// drawing the backdrop (picture, gradients, grain, band) in software held that frame back by about
// a third of a second. The entry page puts this class on the document element once the text has
// been painted, and from then on every menu backdrop is drawn, fading in (styles/menu.css).
export const BACKDROP_SHOWN_CLASS = 'entry-backdrop-shown';

// When that happened, on the document's clock (performance.now(), ms), as an attribute of the
// document element: the live menu's backdrop, which replaces the static one, perhaps while it is
// still fading in, takes up the same fade instead of starting it again.
export const BACKDROP_SHOWN_AT = 'data-entry-backdrop-at';

// The name of that fade's keyframes in styles/menu.css.
export const BACKDROP_FADE = 'entry-backdrop-in';

// The font faces the static menu is drawn with (family, weight). The entry page fetches them beside
// its style sheet, so that the menu's text comes up in its own letters rather than in a stand-in
// face that is swapped a frame later.
export const ENTRY_FONT_FACES: readonly (readonly [family: string, weight: number])[] = [
  ['Cinzel', 600],
  ['Cinzel', 700],
  ['Space Grotesk', 400],
  ['Barlow Condensed', 400],
  ['Barlow Condensed', 600],
  ['Share Tech Mono', 400],
];

// The id of the copy of the brand's logo that the entry page draws in its first frame, before the
// style sheet is in, where the static menu's own logo comes; the menu replaces it in the frame that
// brings the menu (tools/entryPage.ts).
export const ENTRY_LOGO_ID = 'entry-logo';
