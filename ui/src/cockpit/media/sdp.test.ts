import { describe, expect, it } from 'vitest';

import { OFFER_SDP } from './fakeMedia';
import { rewriteOfferSdp } from './sdp';

const lines = (sdp: string): string[] => sdp.split('\r\n').slice(0, -1);

describe('rewriteOfferSdp', () => {
  it('drops plain NACK and raises the H.264 level in the video section only', () => {
    const out = rewriteOfferSdp(OFFER_SDP);
    const video = lines(out).slice(
      lines(out).indexOf('m=video 9 UDP/TLS/RTP/SAVPF 102 108'),
      lines(out).indexOf('m=audio 9 UDP/TLS/RTP/SAVPF 8'),
    );
    expect(video).not.toContain('a=rtcp-fb:102 nack');
    expect(video).not.toContain('a=rtcp-fb:108 nack');
    expect(video).toContain('a=rtcp-fb:102 nack pli');
    expect(video).toContain('a=rtcp-fb:102 goog-remb');
    expect(video).toContain(
      'a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42002a',
    );
    expect(video).toContain(
      'a=fmtp:108 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e02a',
    );
    // The audio section is untouched, NACK line included.
    expect(out).toContain(
      'm=audio 9 UDP/TLS/RTP/SAVPF 8\r\na=mid:2\r\na=sendrecv\r\na=rtpmap:8 PCMA/8000\r\na=rtcp-fb:8 nack\r\n',
    );
  });

  it.each([
    ['a=rtcp-fb:96 nack', null],
    ['a=rtcp-fb:* nack', null],
    ['a=rtcp-fb:96 nack   ', null],
    ['a=rtcp-fb:96 nack pli', 'a=rtcp-fb:96 nack pli'],
    ['a=rtcp-fb:96 ccm fir', 'a=rtcp-fb:96 ccm fir'],
    ['a=fmtp:96 profile-level-id=42e01f', 'a=fmtp:96 profile-level-id=42e02a'],
    [
      'a=fmtp:96 profile-level-id=640C1F;packetization-mode=1',
      'a=fmtp:96 profile-level-id=640C2a;packetization-mode=1',
    ],
    // Not six hexadecimal digits: left alone.
    ['a=fmtp:96 profile-level-id=42e0', 'a=fmtp:96 profile-level-id=42e0'],
    ['a=fmtp:97 apt=96', 'a=fmtp:97 apt=96'],
  ])('in a video section, %j becomes %j', (line, expected) => {
    const out = rewriteOfferSdp(
      `v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\n${line}\nm=audio 9 RTP 8\n${line}\n`,
    );
    expect(lines(out)).toEqual([
      'v=0',
      'm=video 9 UDP/TLS/RTP/SAVPF 96',
      ...(expected === null ? [] : [expected]),
      'm=audio 9 RTP 8',
      line,
    ]);
  });

  it('accepts LF or CR LF, drops empty lines and always ends with CR LF', () => {
    expect(rewriteOfferSdp('v=0\n\r\ns=-\r\n\n')).toBe('v=0\r\ns=-\r\n');
    expect(rewriteOfferSdp('v=0')).toBe('v=0\r\n');
  });
});
