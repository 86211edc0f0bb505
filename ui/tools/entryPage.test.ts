import { describe, expect, it } from 'vitest';
import { insertIntoRoot } from './entryPage';

describe('insertIntoRoot', () => {
  const page = '<body>\n    <div id="root"></div>\n  </body>';

  it('puts the markup inside the empty root element, taking replacement patterns literally', () => {
    expect(insertIntoRoot(page, '<p>$& and $1</p>')).toBe(
      '<body>\n    <div id="root"><p>$& and $1</p></div>\n  </body>',
    );
  });

  it.each([
    ['no root element', '<body></body>'],
    ['a root that is not empty', '<div id="root"><p>x</p></div>'],
  ])('refuses a page with %s', (_, html) => {
    expect(() => insertIntoRoot(html, '<p>menu</p>')).toThrow(/no empty root element/);
  });
});
