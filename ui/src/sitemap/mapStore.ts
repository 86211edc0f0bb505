// The map's view state lives for the whole run: leaving the map and coming back restores the
// selection, zoom, centre, layers and route. Nothing of it is written to disk.

import { Store } from '../shared/store';
import { INITIAL_MAP_STATE, mapReducer, type MapAction, type MapState } from './mapRules';

export class MapStateStore extends Store<MapState> {
  constructor(initial: MapState = INITIAL_MAP_STATE) {
    super(initial);
  }

  readonly dispatch = (action: MapAction): void => {
    this.set(mapReducer(this.getSnapshot(), action));
  };
}

/** The one map state of this run. */
export const mapStateStore = new MapStateStore();
