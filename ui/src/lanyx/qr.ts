// The payment QR code: the symbol for a payment intent's payload at error correction level M,
// with the version, segment modes and mask chosen by the encoder.

import QRCode from 'qrcode';

export interface QrSymbol {
  /** Modules per side (17 + 4 × version). */
  readonly size: number;
  readonly version: number;
  /** size × size entries, row by row from the top left; true for a dark module. */
  readonly modules: readonly boolean[];
}

/** The symbol for a payload, or null when there is none or it fits no version. */
export function encodePaymentQr(payload: string): QrSymbol | null {
  if (payload === '') return null;
  let created: ReturnType<typeof QRCode.create>;
  try {
    created = QRCode.create(payload, { errorCorrectionLevel: 'M' });
  } catch {
    return null;
  }
  const { size } = created.modules;
  const modules: boolean[] = new Array<boolean>(size * size);
  for (let row = 0; row < size; row += 1) {
    for (let col = 0; col < size; col += 1) {
      modules[row * size + col] = created.modules.get(row, col) !== 0;
    }
  }
  return { size, version: created.version, modules };
}

/**
 * The dark modules as one SVG path in module units: one rectangle per horizontal run, which keeps
 * the drawing small even for the largest versions.
 */
export function qrPath(symbol: QrSymbol): string {
  const parts: string[] = [];
  for (let row = 0; row < symbol.size; row += 1) {
    let col = 0;
    while (col < symbol.size) {
      if (!symbol.modules[row * symbol.size + col]) {
        col += 1;
        continue;
      }
      const start = col;
      while (col < symbol.size && symbol.modules[row * symbol.size + col]) col += 1;
      parts.push(`M${start} ${row}h${col - start}v1h${start - col}z`);
    }
  }
  return parts.join('');
}
