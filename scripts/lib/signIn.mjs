// Signing in from the main menu in a browser context, as an operator would: AUTHENTICATE opens
// the sign-in page in a new page, the operator's button signs in there and that page goes on as
// the console. The menu's page is closed, so only the console's renderer is left running.

/** Signs in as the operator whose button matches `operator`; answers the console's page. */
export async function signInFromMenu(context, origin, operator) {
  const menu = await context.newPage();
  await menu.goto(origin);
  const opened = context.waitForEvent('page');
  await menu.getByRole('button', { name: /AUTHENTICATE/ }).click();
  const page = await opened;
  await page.getByRole('button', { name: operator }).click();
  await page.waitForURL((url) => !url.pathname.startsWith('/signin'));
  await menu.close();
  return page;
}
