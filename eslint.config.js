import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';

// Only ui/src/platform/ may talk to the Shell bridge; everything else uses its typed wrappers.
const bridgeBoundary = {
  'no-restricted-imports': [
    'error',
    {
      patterns: [
        {
          group: ['**/platform/bridge', '**/platform/bridge.*', '**/platform/internal/**'],
          message: 'Use the typed wrappers of ui/src/platform/ instead of the Shell bridge.',
        },
      ],
    },
  ],
  'no-restricted-properties': [
    'error',
    { object: 'window', property: 'qt', message: 'Only ui/src/platform/ may reach the Shell bridge.' },
  ],
  'no-restricted-globals': [
    'error',
    { name: 'qt', message: 'Only ui/src/platform/ may reach the Shell bridge.' },
    { name: 'QWebChannel', message: 'Only ui/src/platform/ may reach the Shell bridge.' },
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
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      ...bridgeBoundary,
    },
  },
  {
    files: ['ui/src/platform/**'],
    rules: {
      'no-restricted-imports': 'off',
      'no-restricted-properties': 'off',
      'no-restricted-globals': 'off',
    },
  },
  {
    files: ['e2e/**', 'ui/vite.config.ts', '**/*.test.ts', '**/*.test.tsx'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: {
      '@typescript-eslint/no-non-null-assertion': 'off',
    },
  },
  { files: ['eslint.config.js', 'scripts/**/*.{js,mjs}'], ...tseslint.configs.disableTypeChecked },
);
