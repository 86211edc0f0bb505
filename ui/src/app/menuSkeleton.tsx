// The main menu as plain markup for the entry page: backdrop, brand, title, the navigation list
// and the footer, so that the operator reads the menu as soon as the style sheet is in, before any
// script has run. The build puts it inside the page's root element (tools/entryPage.ts); React
// replaces it with the live menu at its first render. Until then it is inert and holds no buttons:
// nothing in it can be pressed, focused or found as a control, so no press goes to a copy without
// handlers.

import { renderToStaticMarkup } from 'react-dom/server';
import { MenuBackdrop, MenuBrand, MenuFooter, MenuIntro, MenuNavigation } from './menuFrame';

export function MenuSkeleton() {
  return (
    <div className="menu-screen menu-screen--entry" inert>
      <MenuBackdrop />
      <header className="menu-header">
        <MenuBrand />
        {/* The operator's access button, as tall as it will be; who is signed in is not known
            yet, so it shows nothing. */}
        <div className="access" aria-hidden="true" style={{ visibility: 'hidden' }}>
          <span className="access-button">{'\u00a0'}</span>
        </div>
      </header>
      <main className="menu-body">
        <MenuIntro />
        <MenuNavigation still />
      </main>
      <MenuFooter />
      {/* The test-drive strip's place, kept so that the menu does not move when it arrives;
          what it says depends on the session, so it stays empty until then. */}
      <section className="test-drive-strip" aria-hidden="true">
        <div className="test-drive-strip-button" style={{ visibility: 'hidden' }}>
          <span className="test-drive-strip-small">{'\u00a0'}</span>
          <span className="test-drive-strip-title">{'\u00a0'}</span>
          <span className="test-drive-strip-arrow">›</span>
        </div>
      </section>
    </div>
  );
}

export function menuSkeletonMarkup(): string {
  return renderToStaticMarkup(<MenuSkeleton />);
}
