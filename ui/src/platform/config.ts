// Service addresses from the build settings. Tests that run the simulator on a free port set a
// loopback origin (`window.__HELMBAY_SERVICE_ORIGIN__`, set by the Shell or by the test server);
// it replaces the origin of every loopback service address.

import { buildSettings } from '../generated/buildSettings';

export interface ServiceConfig {
  accountApiUrl: string;
  signInUrl: string;
  /** Default control hub address (the operator may change it in the system settings). */
  hubUrl: string;
  setupUrl: string;
  releaseUrl: string;
  /** Signed object-storage links: scheme and the domain their hosts lie below. */
  objectStorage: { scheme: string; domain: string };
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

interface OverrideGlobal {
  __HELMBAY_SERVICE_ORIGIN__?: unknown;
}

/** The override origin when it is a bare loopback HTTP origin; otherwise null. */
export function readServiceOriginOverride(value: unknown): URL | null {
  if (typeof value !== 'string' || value === '') return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  const bare =
    url.protocol === 'http:' &&
    LOOPBACK_HOSTS.has(url.hostname) &&
    url.username === '' &&
    url.password === '' &&
    (url.pathname === '/' || url.pathname === '') &&
    url.search === '' &&
    url.hash === '';
  return bare ? url : null;
}

function withOrigin(address: string, origin: URL): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  if (url.protocol !== 'http:' || !LOOPBACK_HOSTS.has(url.hostname)) return address;
  const path = url.pathname === '/' && !address.endsWith('/') ? '' : url.pathname;
  return `${origin.origin}${path}${url.search}${url.hash}`;
}

/** A loopback object-storage domain ("localhost:47800") follows the override's port. */
function domainWithPort(domain: string, origin: URL): string {
  const match = /^(localhost|127\.0\.0\.1)(?::\d+)?$/.exec(domain);
  if (!match) return domain;
  return origin.port ? `${match[1] ?? domain}:${origin.port}` : (match[1] ?? domain);
}

export function makeServiceConfig(overrideValue: unknown): ServiceConfig {
  const base: ServiceConfig = {
    accountApiUrl: buildSettings.accountApiUrl,
    signInUrl: buildSettings.signInUrl,
    hubUrl: buildSettings.hubUrl,
    setupUrl: buildSettings.setupUrl,
    releaseUrl: buildSettings.releaseUrl,
    objectStorage: {
      scheme: buildSettings.objectStorageScheme,
      domain: buildSettings.objectStorageDomain,
    },
  };
  const origin = readServiceOriginOverride(overrideValue);
  if (!origin) {
    if (overrideValue !== undefined && overrideValue !== null && overrideValue !== '') {
      console.warn(
        '[PLATFORM] Ignored a service origin override that is not a loopback HTTP origin.',
      );
    }
    return base;
  }
  return {
    accountApiUrl: withOrigin(base.accountApiUrl, origin),
    signInUrl: withOrigin(base.signInUrl, origin),
    hubUrl: withOrigin(base.hubUrl, origin),
    setupUrl: withOrigin(base.setupUrl, origin),
    releaseUrl: withOrigin(base.releaseUrl, origin),
    objectStorage: {
      scheme: base.objectStorage.scheme,
      domain:
        base.objectStorage.scheme === 'http'
          ? domainWithPort(base.objectStorage.domain, origin)
          : base.objectStorage.domain,
    },
  };
}

let cached: ServiceConfig | null = null;

/** The service addresses of this run (read once). */
export function serviceConfig(): ServiceConfig {
  if (!cached) {
    const override =
      typeof window === 'undefined'
        ? undefined
        : (window as OverrideGlobal).__HELMBAY_SERVICE_ORIGIN__;
    cached = makeServiceConfig(override);
  }
  return cached;
}

/** Forgets the addresses read so far (tests). */
export function resetServiceConfig(): void {
  cached = null;
}
