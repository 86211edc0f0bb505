export {
  HTTP_SAMPLE_MIN_AGE_MS,
  ServiceClock,
  sample,
  serviceClock,
  type ClockAnchor,
  type ClockListener,
  type ClockSample,
  type MonotonicSource,
} from './serviceClock';
export * from './serviceTime';
export { startServiceTicker } from './ticker';
export { useServiceNow } from './useServiceNow';
