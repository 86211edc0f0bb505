import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { soundManager } from './settings/soundManager';
import './styles/index.css';

// The sound manager lives for the whole run; its players are created at once.
soundManager();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
