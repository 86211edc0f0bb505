import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  cameraStartCommands,
  fitBox,
  frameToBlob,
  jpegQuality,
  JpegFramePath,
  type DecodedFrame,
} from './jpegFrames';

async function bytesOf(blob: Blob): Promise<number[]> {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

describe('frame forms', () => {
  it.each<[string, unknown, number[]]>([
    ['an ArrayBuffer', new Uint8Array([0xff, 0xd8, 1]).buffer, [0xff, 0xd8, 1]],
    [
      'a byte view into a larger buffer',
      new Uint8Array([9, 0xff, 0xd8, 9]).subarray(1, 3),
      [0xff, 0xd8],
    ],
    ['{data: [...]}', { data: [0xff, 0xd8, 0xff] }, [0xff, 0xd8, 0xff]],
  ])('%s becomes an image/jpeg blob of its bytes', async (_n, frame, bytes) => {
    const blob = frameToBlob(frame);
    expect(blob.type).toBe('image/jpeg');
    expect(await bytesOf(blob)).toEqual(bytes);
  });

  it('wraps anything else as image/jpeg', () => {
    expect(frameToBlob('garbage').type).toBe('image/jpeg');
    expect(frameToBlob(42).type).toBe('image/jpeg');
  });
});

interface Frame extends DecodedFrame {
  readonly tag: number;
}

function pipeline(opts: { canDraw?: () => boolean } = {}) {
  const decodes: { resolve: (f: Frame) => void; reject: (e: unknown) => void; blob: Blob }[] = [];
  const drawn: number[] = [];
  const rates: number[] = [];
  const errors: unknown[] = [];
  let first = 0;
  const path = new JpegFramePath<Frame>({
    decode: (blob) =>
      new Promise<Frame>((resolve, reject) => {
        decodes.push({ resolve, reject, blob });
      }),
    draw: (f) => drawn.push(f.tag),
    canDraw: opts.canDraw ?? (() => true),
    onFirstFrame: () => {
      first += 1;
    },
    onRate: (r) => rates.push(r),
    reportDecodeError: (e) => errors.push(e),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => {
      clearInterval(h as ReturnType<typeof setInterval>);
    },
  });
  const finish = async (tag: number) => {
    const next = decodes.shift()!;
    next.resolve({ tag, width: 320, height: 240 });
    await vi.waitFor(() => undefined);
    await Promise.resolve();
  };
  return { path, decodes, drawn, rates, errors, finish, firstFrames: () => first };
}

describe('JPEG frame path', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const alive = () => false;

  it('draws the newest frame and drops the ones that waited behind a slow decode', async () => {
    const p = pipeline();
    p.path.push({ data: [1] }, alive);
    p.path.push({ data: [2] }, alive);
    p.path.push({ data: [3] }, alive);
    p.path.push({ data: [4] }, alive);
    expect(p.decodes).toHaveLength(1);
    await p.finish(1);
    expect(p.decodes).toHaveLength(1);
    expect(await bytesOf(p.decodes[0]!.blob)).toEqual([4]);
    await p.finish(4);
    expect(p.drawn).toEqual([1, 4]);
    expect(p.path.stats()).toEqual({ drawn: 2, dropped: 2, decodeErrors: 0 });
    expect(p.firstFrames()).toBe(1);
  });

  it('drops a frame whose decode finished after standby began', async () => {
    let drawable = true;
    const p = pipeline({ canDraw: () => drawable });
    p.path.push({ data: [1] }, alive);
    drawable = false;
    await p.finish(1);
    expect(p.drawn).toEqual([]);
    p.path.push({ data: [2] }, alive);
    expect(p.decodes).toHaveLength(0);
    expect(p.path.stats().dropped).toBe(2);
  });

  it('drops a frame decoded for a closed cockpit, and one that predates a blanked feed', async () => {
    let closed = false;
    const p = pipeline();
    p.path.push({ data: [1] }, () => closed);
    closed = true;
    await p.finish(1);
    closed = false;
    p.path.push({ data: [2] }, () => closed);
    p.path.reset();
    await p.finish(2);
    expect(p.drawn).toEqual([]);
  });

  it('reports a decode error and goes on with the next frame', async () => {
    const p = pipeline();
    p.path.push({ data: [1] }, alive);
    p.path.push({ data: [2] }, alive);
    p.decodes.shift()!.reject(new Error('bad jpeg'));
    await vi.waitFor(() => undefined);
    await Promise.resolve();
    await p.finish(2);
    expect(p.errors).toHaveLength(1);
    expect(p.drawn).toEqual([2]);
  });

  it('counts frames per second and restarts the count', async () => {
    const p = pipeline();
    for (const tag of [1, 2, 3]) {
      p.path.push({ data: [tag] }, alive);
      await p.finish(tag);
    }
    vi.advanceTimersByTime(1000);
    vi.advanceTimersByTime(1000);
    expect(p.rates).toEqual([3, 0]);
    p.path.dispose();
    vi.advanceTimersByTime(3000);
    expect(p.rates).toEqual([3, 0]);
  });
});

describe('camera commands', () => {
  it('starts the stream with fps, frame size and quality 18', () => {
    expect(cameraStartCommands(false, 7)).toEqual([
      { event: 'camera:stream', payload: '1' },
      { event: 'camera:fps', payload: '30' },
      { event: 'camera:framesize', payload: '7' },
      { event: 'camera:quality', payload: '18' },
    ]);
    expect(cameraStartCommands(true, 5)[0]).toEqual({ event: 'camera:stream', payload: '0' });
  });
  it.each([
    [1, 40],
    [8, 18],
    [10, 12],
    [0, 40],
    [11.4, 12],
    [7.6, 18],
  ])('quality level %s is %s', (level, q) => {
    expect(jpegQuality(level)).toBe(q);
  });
  it('fits the bezel inside the console', () => {
    expect(fitBox(1000, 500, 4 / 3)).toEqual({ width: 666, height: 500 });
    expect(fitBox(400, 900, 16 / 9)).toEqual({ width: 400, height: 225 });
    expect(fitBox(0, 900, 16 / 9)).toEqual({ width: 0, height: 0 });
  });
});
