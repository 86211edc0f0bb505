// The workshop's three overlays: the exit confirmation, the image viewer and the chassis gallery.
// Each takes the focus while open and gives it back to where it was when it closes.

import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import type { Category, ChassisPlatform, Product } from './catalog';
import { formatPrice } from './workOrder';

/** Focuses `target` while mounted and restores the previous focus afterwards. */
function useFocusWhileOpen(target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    target.current?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, [target]);
}

interface OverlayProps {
  labelledBy: string;
  className: string;
  /** A press outside the dialog. */
  onOutside?: () => void;
  children: ReactNode;
}

function Overlay({ labelledBy, className, onOutside, children }: OverlayProps) {
  return (
    <div
      className="ws-overlay"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onOutside?.();
      }}
    >
      <div
        className={`ws-dialog ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
      >
        {children}
      </div>
    </div>
  );
}

export function ExitConfirmation({
  onKeep,
  onDiscard,
}: {
  onKeep: () => void;
  onDiscard: () => void;
}) {
  const keep = useRef<HTMLButtonElement>(null);
  useFocusWhileOpen(keep);
  return (
    <Overlay labelledBy="ws-exit-title" className="ws-confirm">
      <span className="ws-kicker ws-kicker--warn">UNSAVED WORK ORDER</span>
      <h2 id="ws-exit-title" className="ws-dialog-title">
        DISCARD CURRENT BUILD?
      </h2>
      <p className="ws-dialog-text">
        Your selected components have not been submitted to the workshop.
      </p>
      <div className="ws-dialog-actions">
        <button ref={keep} type="button" className="ws-button" onClick={onKeep}>
          KEEP BUILD
        </button>
        <button type="button" className="ws-button ws-button--danger" onClick={onDiscard}>
          DISCARD &amp; EXIT
        </button>
      </div>
    </Overlay>
  );
}

export function SpecList({ product }: { product: Product }) {
  // Spans, so the list may stand inside a product card's button.
  return (
    <span className="ws-specs">
      {product.specs.map((spec) => (
        <span key={spec.label} className={spec.tone ? `ws-spec ws-spec--${spec.tone}` : 'ws-spec'}>
          <span className="ws-spec-label">{spec.label}</span>
          <span className="ws-spec-value">{spec.value}</span>
        </span>
      ))}
    </span>
  );
}

export function ImageViewer({
  product,
  category,
  onClose,
}: {
  product: Product;
  category: Category;
  onClose: () => void;
}) {
  const close = useRef<HTMLButtonElement>(null);
  useFocusWhileOpen(close);
  return (
    <Overlay labelledBy="ws-viewer-title" className="ws-viewer" onOutside={onClose}>
      <div className="ws-viewer-head" style={{ borderColor: product.visualAccent }}>
        <div>
          <span className="ws-kicker">
            {product.sku} // {category.label}
          </span>
          <h2 id="ws-viewer-title" className="ws-dialog-title">
            {product.name}
          </h2>
        </div>
        <button
          ref={close}
          type="button"
          className="ws-close"
          aria-label="Close image viewer"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      <div
        className="ws-viewer-picture"
        style={{ ['--ws-accent' as string]: product.visualAccent }}
      >
        {product.imageUrl ? <img src={product.imageUrl} alt={product.name} /> : null}
      </div>
      <p className="ws-dialog-text">{product.description}</p>
      <SpecList product={product} />
      <div className="ws-price-line">
        <span>INSTALLED PRICE</span>
        <strong>{formatPrice(product.priceMinor)}</strong>
      </div>
    </Overlay>
  );
}

export function ChassisGallery({
  platforms,
  position,
  onMove,
  onClose,
}: {
  platforms: readonly ChassisPlatform[];
  position: number;
  /** A move by a step (-1, +1) or to an index. */
  onMove: (move: { step: number } | { to: number }) => void;
  onClose: () => void;
}) {
  const close = useRef<HTMLButtonElement>(null);
  useFocusWhileOpen(close);
  const platform = platforms[position] ?? platforms[0];
  if (!platform) return null;
  return (
    <Overlay labelledBy="ws-gallery-title" className="ws-gallery" onOutside={onClose}>
      <div className="ws-viewer-head">
        <div>
          <span className="ws-kicker">
            CHASSIS GALLERY // {position + 1} OF {platforms.length}
          </span>
          <h2 id="ws-gallery-title" className="ws-dialog-title" aria-live="polite">
            {platform.name} [{platform.code}]
          </h2>
        </div>
        <button
          ref={close}
          type="button"
          className="ws-close"
          aria-label="Close chassis gallery"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      <div className="ws-gallery-stage">
        <button
          type="button"
          className="ws-gallery-arrow"
          aria-label="Previous chassis model"
          onClick={() => {
            onMove({ step: -1 });
          }}
        >
          ‹
        </button>
        <div className="ws-viewer-picture">
          {platform.imageUrl ? <img src={platform.imageUrl} alt={platform.name} /> : null}
        </div>
        <button
          type="button"
          className="ws-gallery-arrow"
          aria-label="Next chassis model"
          onClick={() => {
            onMove({ step: 1 });
          }}
        >
          ›
        </button>
      </div>
      <div className="ws-gallery-markers" role="group" aria-label="Chassis models">
        {platforms.map((p, index) => (
          <button
            key={p.id}
            type="button"
            className={index === position ? 'ws-marker is-current' : 'ws-marker'}
            aria-current={index === position ? 'true' : undefined}
            onClick={() => {
              onMove({ to: index });
            }}
          >
            <span>{p.code}</span> {p.name}
          </button>
        ))}
      </div>
      <p className="ws-dialog-text">{platform.description}</p>
      <span className="ws-specs">
        {(
          [
            ['CLASS', platform.classLabel],
            ['PAYLOAD', platform.payloadLabel],
            ['HARDPOINTS', platform.hardpointsLabel],
          ] as const
        ).map(([label, value]) => (
          <span key={label} className="ws-spec">
            <span className="ws-spec-label">{label}</span>
            <span className="ws-spec-value">{value}</span>
          </span>
        ))}
      </span>
    </Overlay>
  );
}
