// The work order: one line per selected replacement, the figures, and the submit button.

import type { CategoryId, WorkshopCatalog } from './catalog';
import {
  formatPrice,
  formatWarranty,
  formatWorkshopTime,
  orderFigures,
  selectedProducts,
  submitLabel,
  totalLabel,
  twoDigits,
  type WorkOrder,
  type WorkshopSubject,
} from './workOrder';

export interface WorkOrderPanelProps {
  catalog: WorkshopCatalog;
  subject: WorkshopSubject;
  skerritId: string;
  order: WorkOrder;
  onSelectCategory: (id: CategoryId) => void;
  onSubmit: () => void;
}

export function WorkOrderPanel({
  catalog,
  subject,
  skerritId,
  order,
  onSelectCategory,
  onSubmit,
}: WorkOrderPanelProps) {
  const { profile } = subject;
  const selected = selectedProducts(catalog, order);
  const figures = orderFigures(selected);
  const requested = order.orderStatus === 'requested';
  const total = formatPrice(figures.componentsMinor);
  return (
    <section className="ws-order" aria-labelledby="ws-order-title">
      <h2 id="ws-order-title" className="ws-order-title">
        WORK ORDER <span className="ws-order-count">{twoDigits(figures.count)}</span>
      </h2>
      {selected.length === 0 ? (
        <div className="ws-order-empty">
          <strong>NO COMPONENTS SELECTED</strong>
          <p>Select a compatible replacement for {skerritId} to prepare the installed quote.</p>
        </div>
      ) : (
        <ul className="ws-order-lines">
          {selected.map((product) => {
            const label = catalog.categories.find((c) => c.id === product.categoryId)?.label;
            const replaces = profile.installedByCategory[product.categoryId]?.label ?? 'EMPTY BAY';
            return (
              <li key={product.id}>
                <button
                  type="button"
                  className="ws-order-line"
                  onClick={() => {
                    onSelectCategory(product.categoryId);
                  }}
                >
                  <span className="ws-order-line-kicker">
                    {label} // REPLACES {replaces}
                  </span>
                  <span className="ws-order-line-main">
                    <span>{product.name}</span>
                    <strong>{formatPrice(product.priceMinor)}</strong>
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <dl className="ws-order-figures">
        <div>
          <dt>UPGRADE COMPONENTS</dt>
          <dd>{total}</dd>
        </div>
        <div>
          <dt>ATELIER INSTALLATION</dt>
          <dd>INCLUDED</dd>
        </div>
        <div className="ws-order-total">
          <dt>{totalLabel(profile)}</dt>
          <dd>{total}</dd>
        </div>
        <div>
          <dt>ESTIMATED ATELIER TIME</dt>
          <dd>{formatWorkshopTime(figures.minutes)}</dd>
        </div>
        <div>
          <dt>PARTS + LABOR WARRANTY</dt>
          <dd>{formatWarranty(figures.warrantyMonths)}</dd>
        </div>
      </dl>
      {profile.customBuild ? (
        <p className="ws-order-note">
          Final price requires mount, voltage, payload, and enclosure inspection.
        </p>
      ) : null}
      <button
        type="button"
        className={requested ? 'ws-submit is-requested' : 'ws-submit'}
        aria-disabled={figures.count === 0 || requested ? 'true' : undefined}
        onClick={onSubmit}
      >
        {requested ? <span aria-hidden="true">✓ </span> : null}
        {submitLabel(profile, order)}
      </button>
    </section>
  );
}
