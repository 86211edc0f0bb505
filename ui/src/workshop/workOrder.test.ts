import { describe, expect, it } from 'vitest';
import { PLATFORMS, WORKSHOP_CATALOG, type Product, type WorkshopProfile } from './catalog';
import {
  INITIAL_WORK_ORDER,
  categoryView,
  fits,
  formatPrice,
  formatWarranty,
  formatWorkshopTime,
  galleryStep,
  leaveOutcome,
  lookUpSubject,
  orderFigures,
  pressCategory,
  pressProduct,
  pressSubmit,
  selectedProducts,
  submitLabel,
  workOrderReducer,
  workshopKey,
  type WorkOrder,
  type WorkOrderAction,
  type WorkshopSubject,
} from './workOrder';

const product = (id: string): Product => {
  const found = WORKSHOP_CATALOG.products.find((p) => p.id === id);
  if (!found) throw new Error(id);
  return found;
};
const platform = (id: string) => PLATFORMS.find((p) => p.id === id)!;
const skr1851 = lookUpSubject(WORKSHOP_CATALOG, 'SKR-1851')!;

const customProfile: WorkshopProfile = {
  skerritId: 'SKR-0900',
  platformId: 'custom',
  customBuild: true,
  imageUrl: '/assets/parts/chassis-park-01.svg',
  installedByCategory: { camera: { productId: 'camera-wide', label: 'WIDE' } },
};
const custom: WorkshopSubject = { profile: customProfile, platform: platform('custom') };

function run(actions: WorkOrderAction[], from: WorkOrder = INITIAL_WORK_ORDER): WorkOrder {
  return actions.reduce(workOrderReducer, from);
}
const pick = (id: string): WorkOrderAction => ({ type: 'selectProduct', product: product(id) });

describe('compatibility', () => {
  it.each([
    ['shell-graphite', 'park-01', true],
    ['shell-graphite', 'custom', false],
    ['motor-sprint', 'park-03', true],
    ['motor-sprint', 'custom', false],
    ['camera-night', 'custom', true],
    ['speaker-command', 'park-02', true],
  ])('%s on %s fits: %s', (id, on, expected) => {
    expect(fits(product(id), platform(on))).toBe(expected);
  });

  it('offers only the listed products when the profile names them', () => {
    const subject: WorkshopSubject = {
      ...skr1851,
      profile: { ...skr1851.profile, compatibleProductIds: ['battery-9', 'battery-12'] },
    };
    const view = categoryView(WORKSHOP_CATALOG, subject, 'battery');
    expect(view.offered.map((p) => p.id)).toEqual(['battery-9', 'battery-12']);
    expect(view.upgrades).toBe(1);
    expect(categoryView(WORKSHOP_CATALOG, subject, 'camera').offered).toEqual([]);
  });

  it('opens a custom build on an unsupported chassis category with nothing offered', () => {
    const view = categoryView(WORKSHOP_CATALOG, custom, 'chassis');
    expect(view).toMatchObject({ offered: [], upgrades: 0, supported: false, installedId: null });
    expect(pressCategory(custom.platform, 'chassis')).toBe('warn');
    expect(pressCategory(custom.platform, 'motors')).toBe('warn');
    expect(pressCategory(custom.platform, 'camera')).toBe('act');
  });
});

describe('looking up the Skerrit', () => {
  it.each([
    ['SKR-2041', 'no profile'],
    ['constructor', 'a name every object carries'],
    ['__proto__', 'the prototype key'],
  ])('finds nothing for %s (%s)', (id) => {
    expect(lookUpSubject(WORKSHOP_CATALOG, id)).toBeNull();
  });

  it('refuses a profile filed under another Skerrit or on a missing platform', () => {
    const misfiled = { ...WORKSHOP_CATALOG, profiles: { 'SKR-2041': skr1851.profile } };
    expect(lookUpSubject(misfiled, 'SKR-2041')).toBeNull();
    const orphan = {
      ...WORKSHOP_CATALOG,
      profiles: { 'SKR-1851': { ...skr1851.profile, platformId: 'park-09' } },
    };
    expect(lookUpSubject(orphan, 'SKR-1851')).toBeNull();
  });
});

describe('work order', () => {
  it('adds up price, workshop time and the shortest warranty', () => {
    const order = run([pick('shell-graphite'), pick('battery-12')]);
    const figures = orderFigures(selectedProducts(WORKSHOP_CATALOG, order));
    expect(formatPrice(figures.componentsMinor)).toBe('€775.00');
    expect(formatWorkshopTime(figures.minutes)).toBe('03H 45M');
    expect(formatWarranty(figures.warrantyMonths)).toBe('18 MONTHS');
  });

  it('reads dashes with nothing selected', () => {
    const figures = orderFigures([]);
    expect([
      formatPrice(figures.componentsMinor),
      formatWorkshopTime(figures.minutes),
      formatWarranty(figures.warrantyMonths),
    ]).toEqual(['€0.00', '--H --M', '-- MONTHS']);
  });

  it('lists the selection in category order, whatever the order of choosing', () => {
    const order = run([pick('speaker-field'), pick('battery-6'), pick('shell-green')]);
    expect(selectedProducts(WORKSHOP_CATALOG, order).map((p) => p.id)).toEqual([
      'shell-green',
      'battery-6',
      'speaker-field',
    ]);
  });

  it('keeps one selection per category; the same product twice clears it', () => {
    let order = run([pick('camera-wide'), pick('camera-night')]);
    expect(order.selectedByCategory).toEqual({ camera: 'camera-night' });
    order = run([pick('camera-night')], order);
    expect(order.selectedByCategory).toEqual({});
  });

  it('returns a requested order to editing on every selection change', () => {
    const requested = run([pick('camera-wide'), { type: 'requestOrder' }]);
    expect(requested.orderStatus).toBe('requested');
    expect(leaveOutcome(requested)).toBe('back');
    expect(pressSubmit(requested)).toBe('warn');
    expect(submitLabel(skr1851.profile, requested)).toBe('REQUEST CREATED');
    for (const change of [
      pick('camera-night'),
      { type: 'clearCategory', categoryId: 'camera' },
      { type: 'clearBuild' },
    ] satisfies WorkOrderAction[]) {
      expect(run([change], requested).orderStatus).toBe('editing');
    }
    // Looking at another category changes nothing that was ordered.
    expect(run([{ type: 'selectCategory', categoryId: 'battery' }], requested).orderStatus).toBe(
      'requested',
    );
  });

  it('asks before leaving only an unconfirmed selection', () => {
    expect(leaveOutcome(INITIAL_WORK_ORDER)).toBe('back');
    expect(leaveOutcome(run([pick('light-flood')]))).toBe('confirm');
    expect(pressSubmit(INITIAL_WORK_ORDER)).toBe('warn');
  });

  it.each([
    [false, 'CONFIRM WORK ORDER'],
    [true, 'REQUEST FIT REVIEW'],
  ])('labels the submit button for customBuild %s', (customBuild, label) => {
    expect(submitLabel({ ...skr1851.profile, customBuild }, INITIAL_WORK_ORDER)).toBe(label);
  });

  it('refuses the installed product and products the Skerrit is not offered', () => {
    expect(pressProduct(product('shell-sand'), skr1851)).toBe('warn');
    expect(pressProduct(product('shell-orange'), skr1851)).toBe('act');
    expect(pressProduct(product('motor-sprint'), custom)).toBe('warn');
  });
});

describe('reading figures', () => {
  it.each([
    [18500, '€185.00'],
    [5, '€0.05'],
    [59000, '€590.00'],
    [171705, '€1717.05'],
  ])('%i cents read %s', (minor, text) => {
    expect(formatPrice(minor)).toBe(text);
  });

  it.each([
    [90, '01H 30M'],
    [45, '00H 45M'],
    [600, '10H 00M'],
  ])('%i minutes read %s', (minutes, text) => {
    expect(formatWorkshopTime(minutes)).toBe(text);
  });
});

describe('gallery and keys', () => {
  it.each([
    [0, -1, 2],
    [2, 1, 0],
    [1, 1, 2],
  ])('from %i a step of %i lands on %i of three', (from, step, to) => {
    expect(galleryStep(from, step, 3)).toBe(to);
  });

  const closed = { galleryOpen: false, viewerOpen: false, confirmOpen: false };
  it.each([
    ['ArrowRight', false, { ...closed, galleryOpen: true, viewerOpen: true }, 'gallery-next'],
    ['ArrowLeft', true, { ...closed, galleryOpen: true }, 'gallery-previous'],
    ['Escape', false, { ...closed, galleryOpen: true, viewerOpen: true }, 'close-gallery'],
    ['Escape', false, { ...closed, viewerOpen: true, confirmOpen: true }, 'close-viewer'],
    ['Escape', false, { ...closed, confirmOpen: true }, 'close-confirm'],
    ['Escape', false, closed, 'leave'],
    ['Escape', true, closed, 'none'],
    ['ArrowRight', false, closed, 'none'],
  ] as const)('%s (repeat %s) with %o does %s', (key, repeat, overlays, action) => {
    expect(workshopKey(key, repeat, overlays)).toBe(action);
  });
});
