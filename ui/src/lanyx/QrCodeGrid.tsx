import { useMemo, type ReactElement } from 'react';

import { qrPath, type QrSymbol } from './qr';

/** The widest the symbol is drawn, in CSS pixels; cells stay whole pixels and at least 2 wide. */
const MAX_SIDE_PX = 176;
const MIN_CELL_PX = 2;
const MAX_CELL_PX = 6;

export function qrCellPx(size: number): number {
  return Math.min(MAX_CELL_PX, Math.max(MIN_CELL_PX, Math.floor(MAX_SIDE_PX / size)));
}

/**
 * The payment symbol as its module grid: one square cell per module, dark modules filled in the
 * terminal's colour and light ones left empty, with no quiet zone added around it.
 */
export function QrCodeGrid({ symbol }: { symbol: QrSymbol }): ReactElement {
  const path = useMemo(() => qrPath(symbol), [symbol]);
  const side = symbol.size * qrCellPx(symbol.size);
  return (
    <svg
      className="lanyx-qr"
      role="img"
      aria-label="Lanyx payment QR code"
      viewBox={`0 0 ${symbol.size} ${symbol.size}`}
      width={side}
      height={side}
      shapeRendering="crispEdges"
      data-modules={symbol.size}
    >
      <path d={path} fill="currentColor" />
    </svg>
  );
}
