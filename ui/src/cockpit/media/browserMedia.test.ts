import { describe, expect, it } from 'vitest';

import { VideoElementSurface, type VideoElementLike } from './browserMedia';
import { FakeStream } from './fakeMedia';

function element(): VideoElementLike & { plays: number; pauses: number } {
  return {
    srcObject: null,
    muted: false,
    plays: 0,
    pauses: 0,
    play() {
      this.plays += 1;
      return Promise.resolve();
    },
    pause() {
      this.pauses += 1;
    },
  };
}

describe('VideoElementSurface', () => {
  it('hands a stream shown before the element mounted to the element, muted as asked', () => {
    const surface = new VideoElementSurface();
    const stream = new FakeStream();
    surface.show(stream);
    surface.setMuted(true);
    const video = element();
    surface.attach(video);
    expect(video).toMatchObject({ srcObject: stream, muted: true, plays: 1 });
    surface.setMuted(false);
    expect(video.muted).toBe(false);
  });

  it('lets go of a replaced element and plays nothing without a stream', () => {
    const surface = new VideoElementSurface();
    const first = element();
    const second = element();
    surface.attach(first);
    surface.attach(second);
    expect(first.pauses).toBe(1);
    expect(second.plays).toBe(0);
    surface.show(new FakeStream());
    expect(first.srcObject).toBeNull();
    expect(second.srcObject).not.toBeNull();
  });
});
