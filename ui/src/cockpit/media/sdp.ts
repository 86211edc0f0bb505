// The rewrite applied to every offer before it is set locally and sent to the Skerrit.
//
// Inside the video section only: plain NACK feedback lines go (the Skerrit's encoder cannot
// retransmit, and a receiver that waits for retransmissions adds latency for nothing), and every
// H.264 `profile-level-id` is raised to level 4.2 so that 1080p30 fits the negotiated level.
// Everything else passes unchanged; empty lines are dropped and lines end with CR LF.

const PLAIN_NACK = /^a=rtcp-fb:(\d+|\*) nack\s*$/;
const PROFILE_LEVEL_ID = /profile-level-id=([0-9a-fA-F]{4})[0-9a-fA-F]{2}/g;

export function rewriteOfferSdp(sdp: string): string {
  const out: string[] = [];
  let inVideo = false;
  for (const line of sdp.split(/\r?\n/)) {
    if (line === '') continue;
    if (line.startsWith('m=')) inVideo = line.startsWith('m=video ');
    if (inVideo) {
      if (PLAIN_NACK.test(line)) continue;
      if (line.startsWith('a=fmtp:')) {
        out.push(
          line.replace(PROFILE_LEVEL_ID, (_match, head: string) => `profile-level-id=${head}2a`),
        );
        continue;
      }
    }
    out.push(line);
  }
  return out.map((line) => `${line}\r\n`).join('');
}
