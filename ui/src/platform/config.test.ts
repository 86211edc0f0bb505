import { describe, expect, it, vi } from 'vitest';
import { buildSettings } from '../generated/buildSettings';
import { makeServiceConfig, readServiceOriginOverride } from './config';

describe('service origin override', () => {
  it.each([
    ['http://127.0.0.1:41234', 'http://127.0.0.1:41234'],
    ['http://localhost:5000/', 'http://localhost:5000'],
    ['http://[::1]:7000', 'http://[::1]:7000'],
    ['https://127.0.0.1:41234', null],
    ['http://10.0.0.2:41234', null],
    ['http://example.net:80', null],
    ['http://user:pw@127.0.0.1:1', null],
    ['http://127.0.0.1:1/path', null],
    ['not a url', null],
    [41234, null],
    [undefined, null],
  ])('%s gives %s', (value, origin) => {
    expect(readServiceOriginOverride(value)?.origin ?? null).toBe(origin);
  });

  it('moves every loopback service address to the override origin, keeping paths', () => {
    const config = makeServiceConfig('http://127.0.0.1:41234');
    const moved = (address: string) => {
      const url = new URL(address);
      if (url.hostname !== '127.0.0.1' && url.hostname !== 'localhost') return address;
      return `http://127.0.0.1:41234${url.pathname === '/' && !address.endsWith('/') ? '' : url.pathname}`;
    };
    expect(config.accountApiUrl).toBe(moved(buildSettings.accountApiUrl));
    expect(config.signInUrl).toBe(moved(buildSettings.signInUrl));
    expect(config.hubUrl).toBe(moved(buildSettings.hubUrl));
    expect(config.setupUrl).toBe(moved(buildSettings.setupUrl));
    expect(config.releaseUrl).toBe(moved(buildSettings.releaseUrl));
  });

  it('moves a loopback object-storage domain to the override port', () => {
    const config = makeServiceConfig('http://127.0.0.1:41234');
    if (/^(localhost|127\.0\.0\.1)(:\d+)?$/.test(buildSettings.objectStorageDomain)) {
      expect(config.objectStorage.domain).toBe(
        `${buildSettings.objectStorageDomain.split(':')[0] ?? ''}:41234`,
      );
    } else {
      expect(config.objectStorage.domain).toBe(buildSettings.objectStorageDomain);
    }
  });

  it('keeps the build addresses and warns when the override is not a loopback origin', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const config = makeServiceConfig('https://evil.example');
    expect(config.accountApiUrl).toBe(buildSettings.accountApiUrl);
    expect(config.hubUrl).toBe(buildSettings.hubUrl);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(makeServiceConfig(undefined).signInUrl).toBe(buildSettings.signInUrl);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
