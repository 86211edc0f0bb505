// The main menu as plain markup for the entry page: backdrop, brand, title, the navigation list
// and the footer, so that the operator reads the menu as soon as the style sheet is in, before any
// script has run. The build puts it inside the page's root element (tools/entryPage.ts); React
// replaces it with the live menu at its first render. Until then it is inert: nothing in it can be
// pressed, focused or found by assistive technology, so no press goes to a copy without handlers.

import { renderToStaticMarkup } from 'react-dom/server';
import { MenuBackdrop, MenuBrand, MenuFooter, MenuIntro, MenuNavigation } from './menuFrame';

export function MenuSkeleton() {
  return (
    <div className="menu-screen" inert>
      <MenuBackdrop />
      <header className="menu-header">
        <MenuBrand />
      </header>
      <main className="menu-body">
        <MenuIntro />
        <MenuNavigation />
      </main>
      <MenuFooter />
    </div>
  );
}

export function menuSkeletonMarkup(): string {
  return renderToStaticMarkup(<MenuSkeleton />);
}
