// The capture stamp tavrune-sim writes into every JPEG frame's comment, followed through a browser
// page: read beside the page's own decoding (createImageBitmap), so reading it adds nothing to the
// frame's way, and matched to the moment that bitmap is drawn on a canvas.
//
// watchJpegStamps is an init script (context.addInitScript(watchJpegStamps, options)), so it is
// self-contained: no imports, no outer names. Each drawn frame adds a row to
// window.__jpegStamps.drawn: [captured at, drawn at, bitmap width, composited at] (epoch ms).
// With `nextFrame`, "composited at" is the next animation frame after the drawing, when the page
// composites it; otherwise it is null and nothing is scheduled per frame. The newest 5000 rows are
// kept.
export function watchJpegStamps({ nextFrame = false } = {}) {
  const w = window;
  w.__jpegStamps = { drawn: [] };
  const rows = w.__jpegStamps.drawn;
  const keep = (row) => {
    rows.push(row);
    if (rows.length > 5000) rows.splice(0, 1000);
  };
  const stamps = new WeakMap();
  const stampOf = async (source) => {
    if (!(source instanceof Blob)) return undefined;
    const bytes = new Uint8Array(await source.slice(0, 512).arrayBuffer());
    const m = /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z/.exec(
      new TextDecoder('latin1').decode(bytes),
    );
    return m ? Date.parse(m[0]) : undefined;
  };
  const decode = window.createImageBitmap.bind(window);
  window.createImageBitmap = async (source, ...rest) => {
    const [bitmap, stamp] = await Promise.all([decode(source, ...rest), stampOf(source)]);
    if (stamp !== undefined) stamps.set(bitmap, stamp);
    return bitmap;
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (image, ...rest) {
    const stamp = stamps.get(image);
    if (stamp !== undefined) {
      const drawnAt = Date.now();
      const width = image.width;
      if (nextFrame) requestAnimationFrame(() => keep([stamp, drawnAt, width, Date.now()]));
      else keep([stamp, drawnAt, width, null]);
    }
    return draw.call(this, image, ...rest);
  };
}
