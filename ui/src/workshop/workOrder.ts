// The workshop's rules: which products fit and are offered, the work order and its actions, the
// figures it adds up, how they read, and what each press and key does. Plain functions; the
// screen renders their results and plays the cue they name.

import type {
  CategoryId,
  ChassisPlatform,
  Product,
  WorkshopCatalog,
  WorkshopProfile,
} from './catalog';

export type OrderStatus = 'editing' | 'requested';

export interface WorkOrder {
  categoryId: CategoryId;
  selectedByCategory: Partial<Record<CategoryId, string>>;
  orderStatus: OrderStatus;
}

export const INITIAL_WORK_ORDER: WorkOrder = {
  categoryId: 'chassis',
  selectedByCategory: {},
  orderStatus: 'editing',
};

export type WorkOrderAction =
  | { type: 'selectCategory'; categoryId: CategoryId }
  | { type: 'selectProduct'; product: Pick<Product, 'id' | 'categoryId'> }
  | { type: 'clearCategory'; categoryId: CategoryId }
  | { type: 'clearBuild' }
  | { type: 'requestOrder' };

function without(
  selected: WorkOrder['selectedByCategory'],
  categoryId: CategoryId,
): WorkOrder['selectedByCategory'] {
  const copy: WorkOrder['selectedByCategory'] = {};
  for (const [key, value] of Object.entries(selected) as [CategoryId, string][])
    if (key !== categoryId) copy[key] = value;
  return copy;
}

export function workOrderReducer(order: WorkOrder, action: WorkOrderAction): WorkOrder {
  switch (action.type) {
    case 'selectCategory':
      return { ...order, categoryId: action.categoryId };
    case 'selectProduct': {
      const { id, categoryId } = action.product;
      const selected =
        order.selectedByCategory[categoryId] === id
          ? without(order.selectedByCategory, categoryId)
          : { ...order.selectedByCategory, [categoryId]: id };
      return { ...order, selectedByCategory: selected, orderStatus: 'editing' };
    }
    case 'clearCategory':
      return {
        ...order,
        selectedByCategory: without(order.selectedByCategory, action.categoryId),
        orderStatus: 'editing',
      };
    case 'clearBuild':
      return { ...order, selectedByCategory: {}, orderStatus: 'editing' };
    case 'requestOrder':
      return { ...order, orderStatus: 'requested' };
  }
}

/** The platform supports the product's category and the product is universal or lists it. */
export function fits(product: Product, platform: ChassisPlatform): boolean {
  if (!platform.supportedCategories.includes(product.categoryId)) return false;
  return product.compatibility === 'universal' || product.compatibility.includes(platform.id);
}

export function isOffered(
  product: Product,
  platform: ChassisPlatform,
  profile: WorkshopProfile,
): boolean {
  if (!fits(product, platform)) return false;
  return (
    profile.compatibleProductIds === undefined || profile.compatibleProductIds.includes(product.id)
  );
}

/** What the workshop knows of one Skerrit: its profile and platform, both checked. */
export interface WorkshopSubject {
  profile: WorkshopProfile;
  platform: ChassisPlatform;
}

/**
 * The profile registered for the Skerrit and its platform; null when either is missing or the
 * profile names another Skerrit (no default configuration stands in).
 */
export function lookUpSubject(catalog: WorkshopCatalog, skerritId: string): WorkshopSubject | null {
  const profile = Object.hasOwn(catalog.profiles, skerritId)
    ? catalog.profiles[skerritId]
    : undefined;
  if (!profile || profile.skerritId !== skerritId) return null;
  const platform = catalog.platforms.find((p) => p.id === profile.platformId);
  if (!platform) return null;
  return { profile, platform };
}

export interface CategoryView {
  /** Offered products of the category, in catalog order (the installed one among them). */
  offered: Product[];
  installedId: string | null;
  upgrades: number;
  supported: boolean;
}

export function categoryView(
  catalog: WorkshopCatalog,
  subject: WorkshopSubject,
  categoryId: CategoryId,
): CategoryView {
  const { profile, platform } = subject;
  const offered = catalog.products.filter(
    (p) => p.categoryId === categoryId && isOffered(p, platform, profile),
  );
  const installedId = profile.installedByCategory[categoryId]?.productId ?? null;
  return {
    offered,
    installedId,
    upgrades: offered.filter((p) => p.id !== installedId).length,
    supported: platform.supportedCategories.includes(categoryId),
  };
}

/** The selected products in category order. */
export function selectedProducts(catalog: WorkshopCatalog, order: WorkOrder): Product[] {
  const chosen: Product[] = [];
  for (const category of catalog.categories) {
    const id = order.selectedByCategory[category.id];
    const product = id === undefined ? undefined : catalog.products.find((p) => p.id === id);
    if (product) chosen.push(product);
  }
  return chosen;
}

export interface OrderFigures {
  count: number;
  componentsMinor: number;
  /** Sum of workshop minutes, null when nothing is selected. */
  minutes: number | null;
  /** The shortest warranty of the selection, null when nothing is selected. */
  warrantyMonths: number | null;
}

export function orderFigures(selected: readonly Product[]): OrderFigures {
  if (selected.length === 0)
    return { count: 0, componentsMinor: 0, minutes: null, warrantyMonths: null };
  return {
    count: selected.length,
    componentsMinor: selected.reduce((sum, p) => sum + p.priceMinor, 0),
    minutes: selected.reduce((sum, p) => sum + p.installMinutes, 0),
    warrantyMonths: Math.min(...selected.map((p) => p.warrantyMonths)),
  };
}

export function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** Euro cents as "€185.00". */
export function formatPrice(minor: number): string {
  const sign = minor < 0 ? '-' : '';
  const abs = Math.abs(Math.round(minor));
  return `${sign}€${Math.floor(abs / 100)}.${twoDigits(abs % 100)}`;
}

/** Workshop time as "01H 30M"; "--H --M" for nothing. */
export function formatWorkshopTime(minutes: number | null): string {
  if (minutes === null) return '--H --M';
  return `${twoDigits(Math.floor(minutes / 60))}H ${twoDigits(minutes % 60)}M`;
}

export function formatWarranty(months: number | null): string {
  return `${months === null ? '--' : String(months)} MONTHS`;
}

export function totalLabel(profile: WorkshopProfile): string {
  return profile.customBuild ? 'PROVISIONAL TOTAL' : 'INSTALLED TOTAL';
}

export function submitLabel(profile: WorkshopProfile, order: WorkOrder): string {
  if (order.orderStatus === 'requested') return 'REQUEST CREATED';
  return profile.customBuild ? 'REQUEST FIT REVIEW' : 'CONFIRM WORK ORDER';
}

export function hasSelection(order: WorkOrder): boolean {
  return Object.keys(order.selectedByCategory).length > 0;
}

/** The cue a press plays, and whether it acts. */
export type PressOutcome = 'warn' | 'act';

export function pressCategory(platform: ChassisPlatform, categoryId: CategoryId): PressOutcome {
  return platform.supportedCategories.includes(categoryId) ? 'act' : 'warn';
}

export function pressProduct(product: Product, subject: WorkshopSubject): PressOutcome {
  const installed = subject.profile.installedByCategory[product.categoryId]?.productId;
  if (product.id === installed) return 'warn';
  return isOffered(product, subject.platform, subject.profile) ? 'act' : 'warn';
}

export function pressSubmit(order: WorkOrder): PressOutcome {
  return hasSelection(order) && order.orderStatus === 'editing' ? 'act' : 'warn';
}

/** Leaving asks first while an unconfirmed selection exists. */
export function leaveOutcome(order: WorkOrder): 'confirm' | 'back' {
  return hasSelection(order) && order.orderStatus === 'editing' ? 'confirm' : 'back';
}

/** Gallery position after a step, wrapping at both ends. */
export function galleryStep(position: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((position + step) % count) + count) % count;
}

export interface OverlayState {
  galleryOpen: boolean;
  viewerOpen: boolean;
  confirmOpen: boolean;
}

export type WorkshopKeyAction =
  | 'gallery-previous'
  | 'gallery-next'
  | 'close-gallery'
  | 'close-viewer'
  | 'close-confirm'
  | 'leave'
  | 'none';

/** What a key does on the workshop screen: the gallery first, then Escape one layer at a time. */
export function workshopKey(
  key: string,
  repeat: boolean,
  overlays: OverlayState,
): WorkshopKeyAction {
  if (overlays.galleryOpen) {
    if (key === 'ArrowLeft') return 'gallery-previous';
    if (key === 'ArrowRight') return 'gallery-next';
    if (key === 'Escape' && !repeat) return 'close-gallery';
    return 'none';
  }
  if (key !== 'Escape' || repeat) return 'none';
  if (overlays.viewerOpen) return 'close-viewer';
  if (overlays.confirmOpen) return 'close-confirm';
  return 'leave';
}
