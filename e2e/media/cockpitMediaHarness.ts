// What the P4 media tests read: the simulator's view of the Skerrit's WebRTC service and its
// command record, and the cockpit's video element as the operator sees and hears it.
import type { Page } from 'playwright-core';
import type { RunningSim } from '../lib/sim';
import { readStamp } from './mediaProbe';

export interface SimMedia {
  sessions: { session_id: string; profile: string; connected: boolean }[];
  speaker: { volume_percent: number; rms_db?: number; sounding: boolean; sounds_heard: number };
}

export function mediaOf(sim: RunningSim, skerritId: string): Promise<SimMedia> {
  return sim.control<SimMedia>('GET', `/hub/skerrits/${skerritId}/media`);
}

export interface RecordEntry {
  seq: number;
  event: string;
  payload: Record<string, unknown>;
  result: string | null;
}

export async function recordOf(sim: RunningSim, skerritId: string): Promise<RecordEntry[]> {
  const answer = await sim.control<{ entries: RecordEntry[] }>(
    'GET',
    `/hub/skerrits/${skerritId}/record`,
  );
  return answer.entries;
}

export interface SpeakerSound {
  state: 'started' | 'ended';
  peak_db: number;
  duration_ms?: number;
  volume_percent: number;
}

/** The sounds the Skerrit's speaker heard, as its command record keeps them. */
export async function speakerSounds(sim: RunningSim, skerritId: string): Promise<SpeakerSound[]> {
  return (await recordOf(sim, skerritId))
    .filter((e) => e.event === 'speaker:sound')
    .map((e) => e.payload as unknown as SpeakerSound);
}

export interface PresentedFrames {
  count: number;
  width: number;
  height: number;
  /** Frame number of the last stamped frame. */
  lastFrame: number;
  /** Capture stamp to presentation of the last stamped frame. */
  latestAgeMs: number;
}

/** Waits for `count` frames presented by the cockpit's video element and reads their stamps. */
export function presentedFrames(page: Page, count: number): Promise<PresentedFrames> {
  return page.evaluate(
    ({ wanted, readStampSource }) => {
      // eslint-disable-next-line @typescript-eslint/no-implied-eval
      const makeReader = new Function(`return (${readStampSource});`) as () => typeof readStamp;
      const read = makeReader();
      const video = document.querySelector<HTMLVideoElement>('video.video-layer');
      if (!video) throw new Error('no video element');
      const canvas = document.createElement('canvas');
      return new Promise<PresentedFrames>((resolve) => {
        const result = { count: 0, width: 0, height: 0, lastFrame: -1, latestAgeMs: -1 };
        const onFrame = (_now: number, meta: VideoFrameCallbackMetadata) => {
          result.count += 1;
          result.width = meta.width;
          result.height = meta.height;
          canvas.width = meta.width;
          canvas.height = meta.height;
          const context = canvas.getContext('2d', { willReadFrequently: true });
          context?.drawImage(video, 0, 0);
          const image = context?.getImageData(0, 0, meta.width, meta.height);
          const stamp = image ? read(image.data, meta.width, meta.height) : null;
          if (stamp) {
            result.lastFrame = stamp.frame;
            result.latestAgeMs =
              performance.timeOrigin + meta.expectedDisplayTime - stamp.capturedAtMs;
          }
          if (result.count >= wanted) resolve(result);
          else video.requestVideoFrameCallback(onFrame);
        };
        video.requestVideoFrameCallback(onFrame);
      });
    },
    { wanted: count, readStampSource: readStamp.toString() },
  );
}

export interface VideoSound {
  muted: boolean;
  paused: boolean;
  /** Root mean square of the element's audio track over half a second (0..1). */
  rms: number;
}

/** Whether the cockpit's video element plays sound, and how loud its audio track is. */
export function videoEnergy(page: Page): Promise<VideoSound> {
  return page.evaluate(async () => {
    const video = document.querySelector<HTMLVideoElement>('video.video-layer');
    const stream = video?.srcObject;
    if (!video || !(stream instanceof MediaStream) || stream.getAudioTracks().length === 0) {
      return { muted: video?.muted ?? true, paused: video?.paused ?? true, rms: 0 };
    }
    const context = new AudioContext();
    await context.resume();
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    context.createMediaStreamSource(stream).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let sum = 0;
    let n = 0;
    for (let i = 0; i < 10; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      analyser.getFloatTimeDomainData(samples);
      for (const s of samples) sum += s * s;
      n += samples.length;
    }
    await context.close();
    return { muted: video.muted, paused: video.paused, rms: Math.sqrt(sum / n) };
  });
}
