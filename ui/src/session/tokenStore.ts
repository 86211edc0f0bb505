// The session token lives in the operating system's protected credential storage, never in plain
// local storage. Earlier versions kept it in local storage; that copy is moved once at start.
import { browserStorage, readText, removeKey } from '../shared/storage';

export const TOKEN_NAME = 'tavrune.auth_token';
/** Where earlier versions left the token in the clear. */
export const LEGACY_TOKEN_KEY = 'tavrune.auth_token';

export interface CredentialPort {
  read: () => Promise<string | null>;
  write: (token: string) => Promise<void>;
  remove: () => Promise<void>;
}

export interface TokenStore {
  readToken: () => Promise<string | null>;
  storeToken: (token: string) => Promise<void>;
  clearToken: () => Promise<void>;
}

export function createTokenStore(credentials: CredentialPort): TokenStore {
  let migrated: Promise<void> | null = null;

  const migrate = async () => {
    const legacy = readText(browserStorage(), LEGACY_TOKEN_KEY)?.trim();
    if (!legacy) {
      removeKey(browserStorage(), LEGACY_TOKEN_KEY);
      return;
    }
    let current: string | null = null;
    try {
      current = await credentials.read();
    } catch {
      current = null;
    }
    if (!current) {
      try {
        await credentials.write(legacy);
      } catch {
        // Keep the old copy until the protected storage takes it; it is tried again next start.
        return;
      }
    }
    removeKey(browserStorage(), LEGACY_TOKEN_KEY);
  };

  return {
    async readToken() {
      migrated ??= migrate();
      await migrated;
      try {
        const token = await credentials.read();
        if (typeof token === 'string' && token.trim()) return token.trim();
      } catch {
        // unreadable storage counts as no token
      }
      const legacy = readText(browserStorage(), LEGACY_TOKEN_KEY)?.trim();
      return legacy ? legacy : null;
    },
    async storeToken(token) {
      try {
        await credentials.write(token);
      } catch {
        // the session goes on for this run; the next start asks for a new sign-in
      }
    },
    async clearToken() {
      removeKey(browserStorage(), LEGACY_TOKEN_KEY);
      try {
        await credentials.remove();
      } catch {
        // nothing more to do
      }
    },
  };
}
