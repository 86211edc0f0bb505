// The element-timing identifier on the main menu's first entry title: the moment the operator can
// read the menu. Start-up measurements wait for it, and the entry page starts the application's
// script once the static menu's copy has been painted.
export const MENU_TEXT_MARK = 'main-menu';
