export function App() {
  return (
    <main className="boot">
      <h1>HELMBAY</h1>
    </main>
  );
}
