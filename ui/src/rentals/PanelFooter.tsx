// The footer of the panel's steps: what is chosen (or what to choose), the price tag and the
// step's action.

import type { ReactNode } from 'react';

export interface PanelFooterProps {
  /** The label over the choice: "SELECTED SLOT", or what to do when nothing is chosen. */
  label: string;
  /** The choice; without one, the hint is shown dimmed. */
  value: ReactNode | null;
  hint: string;
  /** Lines under the choice (clock tag, error message). */
  extra?: ReactNode;
  action: ReactNode;
}

export function PanelFooter({ label, value, hint, extra, action }: PanelFooterProps) {
  return (
    <footer className="td-footer">
      <div className="td-summary">
        <span className="td-summary-label">{label}</span>
        {value === null ? (
          <span className="td-summary-value td-dim">{hint}</span>
        ) : (
          <span className="td-summary-value">{value}</span>
        )}
        {extra}
      </div>
      <span className="td-price">FREE</span>
      {action}
    </footer>
  );
}
