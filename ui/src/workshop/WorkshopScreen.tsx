// The upgrade workshop: the selected Skerrit's detected chassis and components, the compatible
// replacements per category, and a work order with totals, workshop time and warranty. Nothing
// leaves the screen: confirming only marks the order as requested, leaving forgets it.

import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import type { Skerrit } from '../session';
import { hoverCues, type InterfaceCues } from '../shared/cues';
import { interfaceCues } from '../settings/soundManager';
import {
  WORKSHOP_CATALOG,
  type Category,
  type CategoryId,
  type Product,
  type WorkshopCatalog,
} from './catalog';
import { WorkOrderPanel } from './WorkOrderPanel';
import { ChassisGallery, ExitConfirmation, ImageViewer, SpecList } from './WorkshopDialogs';
import { CategoryIcon, PlatformTracks } from './workshopArt';
import {
  INITIAL_WORK_ORDER,
  categoryView,
  formatPrice,
  galleryStep,
  hasSelection,
  leaveOutcome,
  lookUpSubject,
  pressCategory,
  pressProduct,
  pressSubmit,
  twoDigits,
  workOrderReducer,
  workshopKey,
  type WorkshopSubject,
} from './workOrder';
import './workshop.css';

/** The interface cues and the upgrade cue of a chosen component or a submitted order. */
export interface WorkshopCues extends InterfaceCues {
  playUpgrade(): void;
}

export interface WorkshopScreenProps {
  skerrit: Pick<Skerrit, 'id' | 'name' | 'availability'>;
  onBack: () => void;
  cues?: WorkshopCues;
  catalog?: WorkshopCatalog;
}

export function WorkshopScreen({
  skerrit,
  onBack,
  cues = interfaceCues,
  catalog = WORKSHOP_CATALOG,
}: WorkshopScreenProps) {
  const subject = lookUpSubject(catalog, skerrit.id);
  if (!subject) return <WorkshopUnavailable skerrit={skerrit} onBack={onBack} cues={cues} />;
  return (
    <Workshop skerrit={skerrit} subject={subject} onBack={onBack} cues={cues} catalog={catalog} />
  );
}

function WorkshopHeader({ onLeave, cues }: { onLeave: () => void; cues: WorkshopCues }) {
  return (
    <header className="ws-header">
      <div className="ws-brand">
        <img className="ws-logo" src="/assets/logo.svg" alt="" width="36" height="36" />
        <div>
          <span className="ws-kicker">TAVRUNE ROBOTICS ATELIER</span>
          <h1 className="ws-title">UPGRADE WORKSHOP</h1>
        </div>
      </div>
      <button
        type="button"
        className="ws-esc"
        aria-label="Leave the workshop for the main menu"
        {...hoverCues(cues)}
        onClick={onLeave}
      >
        <kbd>ESC</kbd>
        <span>MENU</span>
      </button>
    </header>
  );
}

function WorkshopUnavailable({
  skerrit,
  onBack,
  cues,
}: {
  skerrit: WorkshopScreenProps['skerrit'];
  onBack: () => void;
  cues: WorkshopCues;
}) {
  const back = useCallback(() => {
    cues.playClick();
    onBack();
  }, [cues, onBack]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.repeat) back();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [back]);
  return (
    <div className="ws-screen">
      <WorkshopHeader onLeave={back} cues={cues} />
      <main className="ws-unavailable" role="alert">
        <span className="ws-kicker ws-kicker--warn">
          {skerrit.id} // {skerrit.name}
        </span>
        <h2 className="ws-unavailable-title">WORKSHOP PROFILE UNAVAILABLE</h2>
        <p>
          The atelier could not verify this Skerrit configuration. No substitute chassis or
          component data has been loaded.
        </p>
        <button type="button" className="ws-button" onClick={back}>
          RETURN TO MAIN MENU <span aria-hidden="true">→</span>
        </button>
      </main>
    </div>
  );
}

interface WorkshopProps {
  skerrit: WorkshopScreenProps['skerrit'];
  subject: WorkshopSubject;
  onBack: () => void;
  cues: WorkshopCues;
  catalog: WorkshopCatalog;
}

function Workshop({ skerrit, subject, onBack, cues, catalog }: WorkshopProps) {
  const { profile, platform } = subject;
  const [order, dispatch] = useReducer(workOrderReducer, INITIAL_WORK_ORDER);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [viewerId, setViewerId] = useState<string | null>(null);
  const [galleryOpen, setGalleryOpen] = useState(false);
  const [galleryPosition, setGalleryPosition] = useState(0);
  const gallery = catalog.platforms.filter((p) => p.parkPlatform && p.imageUrl !== undefined);
  const category = catalog.categories.find((c) => c.id === order.categoryId);
  const view = categoryView(catalog, subject, order.categoryId);
  const viewerProduct = catalog.products.find((p) => p.id === viewerId) ?? null;
  const catalogTop = useRef<HTMLDivElement>(null);

  const leave = useCallback(() => {
    if (leaveOutcome(order) === 'confirm') {
      setConfirmOpen(true);
      return;
    }
    cues.playClick();
    onBack();
  }, [order, cues, onBack]);

  const moveGallery = useCallback(
    (move: { step: number } | { to: number }) => {
      cues.playClick();
      setGalleryPosition((position) =>
        'step' in move ? galleryStep(position, move.step, gallery.length) : move.to,
      );
    },
    [cues, gallery.length],
  );

  const closeGallery = useCallback(() => {
    cues.playClick();
    setGalleryOpen(false);
  }, [cues]);

  const closeViewer = useCallback(() => {
    cues.playClick();
    setViewerId(null);
  }, [cues]);

  const closeConfirm = useCallback(() => {
    cues.playClick();
    setConfirmOpen(false);
  }, [cues]);

  // The app root leaves every key to this screen while it is shown.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = workshopKey(event.key, event.repeat, {
        galleryOpen,
        viewerOpen: viewerId !== null,
        confirmOpen,
      });
      if (action !== 'none') event.preventDefault();
      switch (action) {
        case 'gallery-previous':
          moveGallery({ step: -1 });
          return;
        case 'gallery-next':
          moveGallery({ step: 1 });
          return;
        case 'close-gallery':
          closeGallery();
          return;
        case 'close-viewer':
          closeViewer();
          return;
        case 'close-confirm':
          closeConfirm();
          return;
        case 'leave':
          leave();
          return;
        case 'none':
          return;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [
    galleryOpen,
    viewerId,
    confirmOpen,
    moveGallery,
    closeGallery,
    closeViewer,
    closeConfirm,
    leave,
  ]);

  const chooseCategory = (id: CategoryId) => {
    if (pressCategory(platform, id) === 'warn') {
      cues.playWarning();
      return;
    }
    cues.playClick();
    dispatch({ type: 'selectCategory', categoryId: id });
    catalogTop.current?.scrollTo({ top: 0 });
  };

  const chooseProduct = (product: Product) => {
    if (pressProduct(product, subject) === 'warn') {
      cues.playWarning();
      return;
    }
    cues.playUpgrade();
    dispatch({ type: 'selectProduct', product });
  };

  const submit = () => {
    if (pressSubmit(order) === 'warn') {
      cues.playWarning();
      return;
    }
    cues.playUpgrade();
    dispatch({ type: 'requestOrder' });
  };

  const openGallery = (atDetected: boolean) => {
    cues.playClick();
    if (atDetected) {
      const index = gallery.findIndex((p) => p.id === platform.id);
      if (index >= 0) setGalleryPosition(index);
    }
    setGalleryOpen(true);
  };

  const accent = catalog.products.find(
    (p) => p.id === profile.installedByCategory.chassis?.productId,
  )?.visualAccent;

  return (
    <div className="ws-screen">
      <WorkshopHeader onLeave={leave} cues={cues} />
      <div className="ws-body">
        <aside className="ws-side">
          <section className="ws-profile" aria-label="Skerrit profile">
            <div className="ws-profile-picture">
              {profile.customBuild && profile.imageUrl ? (
                <img src={profile.imageUrl} alt={`${skerrit.name} as built`} />
              ) : (
                <PlatformTracks platformId={platform.id} accent={accent ?? '#00D4FF'} />
              )}
            </div>
            <div className="ws-profile-name">
              <span
                className={`ws-dot ws-dot--${skerrit.availability}`}
                role="img"
                aria-label={skerrit.availability.toUpperCase()}
              />
              <strong>{skerrit.name}</strong>
              <span className="ws-profile-id">{skerrit.id}</span>
            </div>
            <button
              type="button"
              className="ws-chassis-tile"
              title="Click to view all 3 chassis models"
              {...hoverCues(cues)}
              onClick={(event) => {
                // A pointer press shows the detected model; Enter or Space the last one seen.
                openGallery(event.detail > 0);
              }}
            >
              <span className="ws-kicker">DETECTED CHASSIS // CLICK TO VIEW MODELS</span>
              <strong>{platform.name}</strong>
              <span className="ws-chassis-labels">
                {platform.payloadLabel} // {platform.hardpointsLabel}
              </span>
            </button>
          </section>
          <nav className="ws-rail" aria-label="PARTS">
            <h2 className="ws-rail-title">PARTS</h2>
            <ul>
              {catalog.categories.map((c) => (
                <CategoryRailEntry
                  key={c.id}
                  category={c}
                  catalog={catalog}
                  subject={subject}
                  shown={c.id === order.categoryId}
                  selected={order.selectedByCategory[c.id] !== undefined}
                  onPress={() => {
                    chooseCategory(c.id);
                  }}
                />
              ))}
            </ul>
          </nav>
        </aside>
        <main className="ws-catalog" aria-label="Catalog">
          {category ? (
            <div className="ws-catalog-head">
              <div>
                <h2 className="ws-catalog-title">{category.label}</h2>
                <p className="ws-catalog-text">{category.description}</p>
              </div>
              <div className="ws-catalog-meta">
                <span className="ws-upgrades">{twoDigits(view.upgrades)} UPGRADES AVAILABLE</span>
                {order.selectedByCategory[category.id] !== undefined ? (
                  <button
                    type="button"
                    className="ws-link"
                    onClick={() => {
                      cues.playClick();
                      dispatch({ type: 'clearCategory', categoryId: category.id });
                    }}
                  >
                    REMOVE SELECTION
                  </button>
                ) : null}
              </div>
            </div>
          ) : null}
          <div className="ws-cards" ref={catalogTop}>
            {view.offered.map((product) => (
              <ProductCard
                key={product.id}
                product={product}
                installed={product.id === view.installedId}
                selected={order.selectedByCategory[product.categoryId] === product.id}
                cues={cues}
                onPress={() => {
                  chooseProduct(product);
                }}
                onPicture={() => {
                  cues.playClick();
                  setViewerId(product.id);
                }}
              />
            ))}
            {view.offered.length === 0 ? (
              <p className="ws-empty">
                {view.supported
                  ? 'NO COMPATIBLE COMPONENTS IN THIS CATEGORY'
                  : `${platform.name} DOES NOT TAKE THIS CATEGORY`}
              </p>
            ) : null}
          </div>
        </main>
        <WorkOrderPanel
          catalog={catalog}
          subject={subject}
          skerritId={skerrit.id}
          order={order}
          onSelectCategory={chooseCategory}
          onSubmit={submit}
        />
      </div>
      <footer className="ws-footer">
        <span>TAVRUNE TECHNOPARK // ROBOTICS ATELIER</span>
        <span className="ws-footer-mid">PARTS · INSTALLATION · QA · WARRANTY</span>
        <button
          type="button"
          className="ws-link"
          disabled={!hasSelection(order)}
          onClick={() => {
            cues.playClick();
            dispatch({ type: 'clearBuild' });
          }}
        >
          <span aria-hidden="true">↺</span> RESET WORK ORDER
        </button>
      </footer>
      {confirmOpen ? (
        <ExitConfirmation
          onKeep={closeConfirm}
          onDiscard={() => {
            cues.playWarning();
            onBack();
          }}
        />
      ) : null}
      {viewerProduct && !galleryOpen ? (
        <ImageViewer
          product={viewerProduct}
          category={categoryOf(catalog, viewerProduct)}
          onClose={closeViewer}
        />
      ) : null}
      {galleryOpen ? (
        <ChassisGallery
          platforms={gallery}
          position={galleryPosition}
          onMove={moveGallery}
          onClose={closeGallery}
        />
      ) : null}
    </div>
  );
}

function categoryOf(catalog: WorkshopCatalog, product: Product): Category {
  const found = catalog.categories.find((c) => c.id === product.categoryId);
  if (!found) throw new Error(`The catalog has no category ${product.categoryId}.`);
  return found;
}

function CategoryRailEntry({
  category,
  catalog,
  subject,
  shown,
  selected,
  onPress,
}: {
  category: Category;
  catalog: WorkshopCatalog;
  subject: WorkshopSubject;
  shown: boolean;
  selected: boolean;
  onPress: () => void;
}) {
  const view = categoryView(catalog, subject, category.id);
  const classes = ['ws-rail-entry'];
  if (shown) classes.push('is-shown');
  if (selected) classes.push('has-selection');
  if (view.installedId !== null) classes.push('has-installed');
  if (!view.supported) classes.push('is-unsupported');
  const state = !view.supported
    ? 'not supported by this chassis'
    : selected
      ? 'replacement selected'
      : `${view.upgrades} upgrades available`;
  return (
    <li>
      <button
        type="button"
        className={classes.join(' ')}
        aria-current={shown ? 'true' : undefined}
        aria-disabled={view.supported ? undefined : 'true'}
        aria-label={`${category.label}, ${state}`}
        onClick={onPress}
      >
        <CategoryIcon id={category.id} />
        <span className="ws-rail-label">{category.label}</span>
        <span className="ws-badge" aria-hidden="true">
          {selected ? '✓' : twoDigits(view.upgrades)}
        </span>
      </button>
    </li>
  );
}

function ProductCard({
  product,
  installed,
  selected,
  cues,
  onPress,
  onPicture,
}: {
  product: Product;
  installed: boolean;
  selected: boolean;
  cues: WorkshopCues;
  onPress: () => void;
  onPicture: () => void;
}) {
  const classes = ['ws-card'];
  if (installed) classes.push('is-installed');
  if (selected) classes.push('is-selected');
  return (
    <article
      className={classes.join(' ')}
      style={{ ['--ws-accent' as string]: product.visualAccent }}
      {...hoverCues(cues)}
    >
      {product.imageUrl ? (
        <button
          type="button"
          className="ws-card-picture"
          aria-label={`View picture of ${product.name}`}
          onClick={onPicture}
        >
          <img src={product.imageUrl} alt="" loading="lazy" />
        </button>
      ) : (
        <div className="ws-card-picture ws-card-picture--icon" aria-hidden="true">
          <CategoryIcon id={product.categoryId} />
        </div>
      )}
      <button
        type="button"
        className="ws-card-body"
        aria-pressed={installed ? undefined : selected}
        aria-label={`${product.name}, ${
          installed ? 'current component' : `${formatPrice(product.priceMinor)} installed`
        }`}
        onClick={onPress}
      >
        <span className="ws-card-head">
          <strong className="ws-card-name">{product.name}</strong>
          <span className="ws-card-sku">{product.sku}</span>
        </span>
        <span className="ws-card-text">{product.description}</span>
        <SpecList product={product} />
        <span className="ws-price-line">
          <span>{installed ? 'CURRENT COMPONENT' : 'INSTALLED PRICE'}</span>
          <strong>{installed ? 'INSTALLED' : formatPrice(product.priceMinor)}</strong>
        </span>
        <span className="ws-card-mark">{installed ? 'CURRENT' : selected ? '✓' : 'SELECT'}</span>
      </button>
    </article>
  );
}
