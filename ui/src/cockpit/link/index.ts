// The cockpit's link to the control hub: what other cockpit modules import.
//
// - `useHubLink({hubUrl, authToken, robotId, cockpit})` → `{link, state}`: one `HubLink` per
//   cockpit. `state` holds `leaseState`, `hasControlGrant`, `connectionEpoch`, `isConnected`,
//   `isConnecting`, `isSkerritOnline`, `relinkPending`, `log` and `lastLog`. `link.relink()`,
//   `link.pushLog(text)`, `link.isOpen()`, `link.allows(event)` (outbound gate), `link.socketRef`
//   (sending through it passes the gate: gated events are dropped unless control is open).
// - `HubLinkCockpit`: the callbacks and shared refs the cockpit lends the link; the cockpit's
//   `clearLocalMovement` must forget directions and the brake without sending (the link sends
//   the stand-still frames itself in the stop sequence, on RELINK and when the Skerrit goes
//   offline).
// - `useTelemetry()` → the cockpit's `TelemetryFeed` (apply/clear for the link);
//   `useTelemetrySnapshot(feed)` → readings and the animated thermal value, for the component that
//   shows them; the HUD derivations live in `hud.ts`.

export * from './controlLease';
export * from './hubLink';
export * from '../../hub/hubSocket';
export * from './hud';
export * from '../../hub/leaseState';
export * from './linkLog';
export * from './outboundGate';
export * from '../../hub/telemetry';
export * from './thermalGauge';
export { useHubLink, type UseHubLinkOptions } from './useHubLink';
export {
  TelemetryFeed,
  useTelemetry,
  useTelemetrySnapshot,
  type TelemetrySnapshot,
} from './useTelemetry';
