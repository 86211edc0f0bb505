// Icons from the built-in sprite (/icons.svg); decorative unless a label is given.

export type IconName =
  | 'arrow-right'
  | 'chevron-down'
  | 'copy'
  | 'check'
  | 'external'
  | 'logout'
  | 'back'
  | 'control'
  | 'workshop'
  | 'map'
  | 'settings'
  | 'exit'
  | 'storage'
  | 'mic'
  | 'sun';

export function Icon({ name, className }: { name: IconName; className?: string }) {
  return (
    <svg className={className ? `icon ${className}` : 'icon'} aria-hidden="true" focusable="false">
      <use href={`/icons.svg#${name}`} />
    </svg>
  );
}
