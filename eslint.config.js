import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// Only ui/src/platform/ may talk to the Shell bridge; everything else uses its typed wrappers.
const bridgeMessage = 'Only ui/src/platform/ may reach the Shell bridge.';
const bridgeImportPatterns = [
  '**/platform/bridge',
  '**/platform/bridge.*',
  '**/platform/internal/**',
];
const bridgeGlobals = ['qt', 'QWebChannel', '__HELMBAY_SHELL__', '__HELMBAY_SERVICE_ORIGIN__'];
const bridgeBoundary = {
  'no-restricted-imports': [
    'error',
    {
      patterns: [
        {
          group: bridgeImportPatterns,
          message: 'Use the typed wrappers of ui/src/platform/ instead of the Shell bridge.',
        },
      ],
    },
  ],
  'no-restricted-properties': [
    'error',
    ...['window', 'globalThis', 'self'].flatMap((object) =>
      bridgeGlobals.map((property) => ({ object, property, message: bridgeMessage })),
    ),
  ],
  'no-restricted-globals': [
    'error',
    ...bridgeGlobals.map((name) => ({ name, message: bridgeMessage })),
  ],
  // Dynamic imports are not covered by no-restricted-imports.
  'no-restricted-syntax': [
    'error',
    {
      selector: 'ImportExpression[source.value=/platform\\/(bridge|internal)/]',
      message: 'Use the typed wrappers of ui/src/platform/ instead of the Shell bridge.',
    },
  ],
};

export default tseslint.config(
  { ignores: ['**/dist/**', 'ui/src/generated/**', 'build/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.strictTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
      globals: { ...globals.browser },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/switch-exhaustiveness-check': 'error',
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_' },
      ],
      ...bridgeBoundary,
    },
  },
  {
    files: ['ui/src/platform/**'],
    rules: {
      'no-restricted-imports': 'off',
      'no-restricted-properties': 'off',
      'no-restricted-globals': 'off',
      'no-restricted-syntax': 'off',
    },
  },
  {
    files: ['e2e/**', 'ui/vite.config.ts', '**/*.test.ts', '**/*.test.tsx'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      '@typescript-eslint/no-non-null-assertion': 'off',
    },
  },
  {
    // Browser tests look at the page's globals from the outside; they still import no bridge code.
    files: ['e2e/**'],
    rules: { 'no-restricted-properties': 'off', 'no-restricted-globals': 'off' },
  },
  {
    files: ['eslint.config.js', 'scripts/**/*.{js,mjs}', 'ui/assets-src/**/*.mjs'],
    ...tseslint.configs.disableTypeChecked,
  },
  {
    files: ['scripts/**/*.mjs', 'ui/assets-src/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
);
