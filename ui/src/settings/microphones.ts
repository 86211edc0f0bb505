// The desktop microphone choice: which entries the list shows and what choosing one stores.

import { useEffect, useState } from 'react';

export interface InputDevice {
  deviceId: string;
  label: string;
}

export interface MicrophoneOption {
  value: string;
  label: string;
}

export const SYSTEM_DEFAULT_LABEL = 'System default';
export const UNNAMED_CHOICE_LABEL = 'Selected microphone';

/**
 * "System default"; the stored choice marked "(disconnected)" when it is not present; then every
 * present input with an id, by name or "Microphone {n}".
 */
export function microphoneOptions(
  devices: readonly InputDevice[] | null,
  storedId: string,
  storedLabel: string,
): MicrophoneOption[] {
  const options: MicrophoneOption[] = [{ value: '', label: SYSTEM_DEFAULT_LABEL }];
  if (devices === null) return options;
  const present = devices.filter((d) => d.deviceId !== '');
  if (storedId !== '' && !present.some((d) => d.deviceId === storedId)) {
    options.push({
      value: storedId,
      label: `${storedLabel || UNNAMED_CHOICE_LABEL} (disconnected)`,
    });
  }
  present.forEach((device, index) => {
    options.push({ value: device.deviceId, label: device.label || `Microphone ${index + 1}` });
  });
  return options;
}

/** What choosing an entry stores: the id and the device's name (empty for the system default). */
export function microphoneChoice(
  id: string,
  devices: readonly InputDevice[] | null,
  storedId: string,
  storedLabel: string,
): { desktopMicrophoneId: string; desktopMicrophoneLabel: string } {
  if (id === '') return { desktopMicrophoneId: '', desktopMicrophoneLabel: '' };
  const device = devices?.find((d) => d.deviceId === id);
  if (!device && id === storedId) {
    return { desktopMicrophoneId: storedId, desktopMicrophoneLabel: storedLabel };
  }
  return { desktopMicrophoneId: id, desktopMicrophoneLabel: device?.label || UNNAMED_CHOICE_LABEL };
}

export interface DeviceSource {
  enumerateDevices(): Promise<{ deviceId: string; label: string; kind: string }[]>;
  addEventListener(type: 'devicechange', listener: () => void): void;
  removeEventListener(type: 'devicechange', listener: () => void): void;
}

function platformDevices(): DeviceSource | null {
  const devices = (navigator as { mediaDevices?: MediaDevices }).mediaDevices;
  return devices && typeof devices.enumerateDevices === 'function' ? devices : null;
}

/**
 * The present audio inputs, read when mounted and again on every device change; an empty list
 * when reading fails; null when the platform offers no device list.
 */
export function useAudioInputs(
  source: DeviceSource | null = platformDevices(),
): InputDevice[] | null {
  const [inputs, setInputs] = useState<InputDevice[] | null>(source ? [] : null);
  useEffect(() => {
    if (!source) return undefined;
    let live = true;
    let generation = 0;
    const read = () => {
      generation += 1;
      const mine = generation;
      source.enumerateDevices().then(
        (list) => {
          if (!live || mine !== generation) return;
          setInputs(
            list
              .filter((d) => d.kind === 'audioinput')
              .map((d) => ({ deviceId: d.deviceId, label: d.label })),
          );
        },
        () => {
          if (live && mine === generation) setInputs([]);
        },
      );
    };
    read();
    source.addEventListener('devicechange', read);
    return () => {
      live = false;
      source.removeEventListener('devicechange', read);
    };
  }, [source]);
  return inputs;
}
