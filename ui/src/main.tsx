import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { soundManager } from './settings/soundManager';
import './styles/index.css';

// The sound manager lives for the whole run; its players are created at once and load when the
// operator starts using the console.
soundManager().loadOnFirstInput(window);

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
